// The healer, tank and removal figures on the real logs of mplus-df-10.1-dated, against the logs' text.
import { describeHealerTankOn } from '../testing/healer-tank-real';

describeHealerTankOn('mplus-df-10.1-dated');
