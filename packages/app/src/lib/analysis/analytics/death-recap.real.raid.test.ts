// The death recap of every run of the real logs of raid-manaforge-2026, against the logs' own lines.
import { describeDeathRecapOn } from '../testing/death-recap-real';

describeDeathRecapOn('raid-manaforge-2026');
