// Interrupt priority and accountability, avoidable damage and clutch plays on the real logs of mplus-df-10.1-dated.
import { describeJudgementOn } from '../testing/judgement-real-logs';

describeJudgementOn('mplus-df-10.1-dated');
