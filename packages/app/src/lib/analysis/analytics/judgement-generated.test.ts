// The judgement analytics on generated logs, checked by the same independent reader of the text as the real logs.
import { describe, expect, it } from 'vitest';
import { REAL_LOG_TIMEOUT_MS } from '../testing/real-text';
import { checkLog } from '../testing/judgement-real-logs';
import { usingRealParser } from './test-store';
import type * as Loggen from '../../../../../../tools/loggen/loggen';

// The 2026 pulls hold no interrupts: a generated log, whose kicks spend a 15 s interrupt while the
// table's cooldowns differ by class, proves the timed readiness and damage-allowed figures once more,
// and its version-20 twin (stamps without a year) the open ones.
describe.skipIf(!usingRealParser())('judgement analytics on a generated log', () => {
  it.each([20, 22] as const)('header version %s', { timeout: REAL_LOG_TIMEOUT_MS }, async (headerVersion) => {
    const loggenUrl = new URL('../../../../../../tools/loggen/loggen.mjs', import.meta.url).href;
    const { generateLog } = (await import(/* @vite-ignore */ loggenUrl)) as typeof Loggen;
    const text = generateLog({ seed: 11, headerVersion, runs: [{ kind: 'mplus', bytes: 6e6, pulls: 4, bosses: 2 }, { kind: 'raid', bytes: 3e6 }] });
    const accounts = checkLog(`generated v${headerVersion}`, new TextEncoder().encode(text));
    const players = accounts.flatMap((a) => a.players);
    if (headerVersion === 20) {
      // Stamps without a year, as that version wrote them: readiness and damage stay open.
      expect(players.some((p) => p.missed === null && p.damageAllowed === null)).toBe(true);
    } else {
      // The log holds what the timed checks are about: charged misses with damage, and casts some
      // damage dealers were excused from.
      expect(players.some((p) => p.missed! > 0 && p.damageAllowed! > 0)).toBe(true);
      expect(accounts.some((a) => a.players.some((p) => p.missed! < a.dangerousCompleted))).toBe(true);
    }
    expect(players.some((p) => p.interrupted > 0)).toBe(true);
  });
});
