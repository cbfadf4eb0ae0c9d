// Replay tracks of the real logs of raid-manaforge-2026 against the logs' own lines.
import { describeReplayTracksOn } from '../testing/replay-real-logs';

describeReplayTracksOn('raid-manaforge-2026');
