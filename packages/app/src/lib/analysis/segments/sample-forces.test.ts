// The demo log through segmentation and run detection: named pulls whose forces reach the dungeon's
// total, and boss fights found in the table by encounter id.
import { describe, expect, it } from 'vitest';
import { sampleText } from '../../../../../../tools/loggen/make-sample.mjs';
import { CORE_MISSING, coreAvailable, storeFromText } from '../testing';
import { EMBEDDED_MECHANICS } from '../mechanics';
import { detectRuns } from '../runs/detect-runs';
import { segmentPulls } from './segment-pulls';
import { annotateEnemyForces, findDungeonEnemies } from './enemy-forces';
import { REAL_LOG_TIMEOUT_MS } from '../testing/real-text';

if (!coreAvailable()) console.warn(`skipping the demo log's pulls: ${CORE_MISSING}`);

describe.skipIf(!coreAvailable())('the demo log', () => {
  it('has named pulls that reach 100 % forces and bosses known by encounter id', async () => {
    const store = await storeFromText(sampleText());
    const [run] = detectRuns(store);
    expect(run).toMatchObject({ contentType: 'mplus', dungeonName: 'Skyreach', completed: true });
    const table = findDungeonEnemies(EMBEDDED_MECHANICS.enemies, run.dungeonName)!;
    const segments = segmentPulls(store).map((s) => annotateEnemyForces(s, table));
    const trash = segments.filter((s) => s.kind === 'trash');
    expect(trash.length).toBeGreaterThan(20);
    for (const s of trash) {
      for (const e of s.enemies!) expect(table.enemies[String(e.npcId)], `NPC ${e.npcId}`).toBeDefined();
      expect(s.mdt!.title).not.toMatch(/npc \d/);
    }
    const forces = trash.reduce((n, s) => n + s.mdt!.forces, 0);
    expect(forces).toBeGreaterThanOrEqual(table.totalCount);
    const encounters = segments.filter((s) => s.kind === 'encounter');
    expect(encounters).toHaveLength(4);
    for (const s of encounters) {
      const boss = Object.values(table.enemies).find((e) => e.encounterID === s.encounterId);
      expect(boss?.name, `encounter ${s.encounterId}`).toBe(s.name);
      expect(s.success).toBe(true);
    }
  }, REAL_LOG_TIMEOUT_MS);
});
