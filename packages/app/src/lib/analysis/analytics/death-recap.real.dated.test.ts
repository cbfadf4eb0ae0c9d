// The death recap of every run of the real logs of mplus-df-10.1-dated, against the logs' own lines.
import { describeDeathRecapOn } from '../testing/death-recap-real';

describeDeathRecapOn('mplus-df-10.1-dated');
