// Replay tracks of the real logs of mplus-df-10.1-dated against the logs' own lines.
import { describeReplayTracksOn } from '../testing/replay-real-logs';

describeReplayTracksOn('mplus-df-10.1-dated');
