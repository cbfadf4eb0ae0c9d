// The healer, tank and removal figures on the real logs of raid-manaforge-2026, against the logs' text.
import { describeHealerTankOn } from '../testing/healer-tank-real';

describeHealerTankOn('raid-manaforge-2026');
