// Interrupt priority and accountability, avoidable damage and clutch plays on the real logs of raid-manaforge-2026.
import { describeJudgementOn } from '../testing/judgement-real-logs';

describeJudgementOn('raid-manaforge-2026');
