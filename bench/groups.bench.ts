// Group Finder figures: `poolCounts` over a pool of 5,000 Looking Cards for the host form's choices (it
// runs on every change of the form), beside a plain pass over the same pool; and the cost of handing a
// report to the clean-run poster (it runs after the report is on screen; the post itself is not awaited).
// Usage (through groups.bench.sh): node groups.bench.mjs [rounds]
import { performance } from 'node:perf_hooks';
import type { RunReport, RunResult } from '../packages/app/src/lib/analysis/report';
import { CleanRunPoster } from '../packages/app/src/lib/groups/clean-runs';
import type { LookingCard } from '../packages/app/src/lib/groups/records';
import { poolCounts, type Wanted } from '../packages/app/src/lib/groups/rules';
import { DUNGEONS, ROLES, RUN_TYPES } from '../packages/app/src/lib/groups/vocabulary';

const rounds = Math.max(3, Number(process.argv[2]) || 7);
const POOL = 5_000;

/** Seeded generator, so every run times the same pool. */
function mulberry32(seed: number): () => number {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const rnd = mulberry32(33);
const pick = <T>(xs: readonly T[]): T => xs[Math.floor(rnd() * xs.length)]!;

type PoolCard = Pick<LookingCard, 'sub' | 'characterId' | 'roles' | 'runType' | 'keyMin' | 'keyMax' | 'dungeons'>;

const pool: PoolCard[] = Array.from({ length: POOL }, () => {
  const player = Math.floor(rnd() * 1_500);
  const keyMin = 2 + Math.floor(rnd() * 12);
  const card: PoolCard = {
    sub: `p${player}`,
    characterId: `p${player}c${Math.floor(rnd() * 3)}`,
    roles: rnd() < 0.15 ? [pick(ROLES), pick(ROLES)] : [pick(ROLES)],
    runType: pick(RUN_TYPES),
    keyMin,
    keyMax: keyMin + Math.floor(rnd() * 12),
  };
  if (rnd() < 0.6) card.dungeons = DUNGEONS.filter(() => rnd() < 0.4);
  return card;
});

// The host form's choices: every run type, with and without a key level and a dungeon.
const wanted: Wanted[] = [];
for (const runType of RUN_TYPES) {
  wanted.push({ runType });
  for (const keyLevel of [4, 10, 18]) wanted.push({ runType, keyLevel }, { runType, keyLevel, dungeon: pick(DUNGEONS) });
}

/** An independent count for the check before timing. */
function reference(w: Wanted, own: string) {
  const ok = pool.filter(
    (c) =>
      c.sub !== own &&
      c.runType === w.runType &&
      (w.keyLevel === undefined || ((c.keyMin ?? -Infinity) <= w.keyLevel && w.keyLevel <= (c.keyMax ?? Infinity))) &&
      (w.dungeon === undefined || !c.dungeons || c.dungeons.length === 0 || c.dungeons.includes(w.dungeon)),
  );
  const distinct = (f: (c: PoolCard) => string, cs: PoolCard[]) => new Set(cs.map(f)).size;
  const role = (r: string) => distinct((c) => c.characterId, ok.filter((c) => c.roles.includes(r)));
  return { tank: role('tank'), healer: role('healer'), dps: role('dps'), coach: role('coach'), characters: distinct((c) => c.characterId, ok), players: distinct((c) => c.sub, ok) };
}

for (const w of wanted) {
  const got = JSON.stringify(poolCounts(pool, w, 'p7'));
  const want = JSON.stringify(reference(w, 'p7'));
  if (got !== want) throw new Error(`poolCounts disagrees for ${JSON.stringify(w)}: ${got} vs ${want}`);
}

/** A plain pass over the pool touching the same fields, as the in-run reference. */
function plainPass(w: Wanted): number {
  let n = 0;
  for (const c of pool) if (c.runType === w.runType && c.sub !== 'p7') n += c.roles.length;
  return n;
}

const stat = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0]!, median: s[Math.floor((s.length - 1) / 2)]! };
};

const counts: number[] = [];
const plain: number[] = [];
let sink = 0;
for (let r = 0; r < rounds; r++) {
  for (const w of wanted) {
    let t = performance.now();
    sink += poolCounts(pool, w, 'p7').characters;
    counts.push(performance.now() - t);
    t = performance.now();
    sink += plainPass(w);
    plain.push(performance.now() - t);
  }
}
const c = stat(counts);
const p = stat(plain);
console.log(`poolCounts, pool of ${POOL} cards, ${wanted.length} host-form choices × ${rounds} rounds`);
console.log(`  poolCounts  min ${c.min.toFixed(3)} ms, median ${c.median.toFixed(3)} ms per change (budget 5 ms)`);
console.log(`  plain pass  min ${p.min.toFixed(3)} ms, median ${p.median.toFixed(3)} ms (reference)`);
console.log(`  ratio       ${(c.median / Math.max(p.median, 1e-6)).toFixed(1)}× the plain pass`);

// The clean-run poster over a report of many keys with full death recaps.
function result(i: number): RunResult {
  const deaths = Array.from({ length: 30 }, (_, d) => ({ actorId: d % 5 }));
  return {
    run: { index: i, contentType: 'mplus', startIdx: 0, endIdx: 1, startMs: i, endMs: i + 1, durationMs: 1, affixes: [], dungeonName: pick(DUNGEONS), keystoneLevel: 10, completed: true, chests: 1 },
    totalEvents: 1,
    firstMs: i,
    lastMs: i + 1,
    durationSeconds: 0,
    overall: [{ id: 'deaths.recap', title: '', role: 'all', value: { params: { windowSeconds: 10 }, deaths, coverageNote: '' } }],
    segments: [],
    roster: [],
    combatants: [],
  } as unknown as RunResult;
}
const report = { owner: { unitId: 1, guid: 'Player-1', name: 'Me' }, runs: Array.from({ length: 40 }, (_, i) => result(i)) } as unknown as RunReport;
const consider: number[] = [];
let posted = 0;
for (let r = 0; r < rounds * 5; r++) {
  const poster = new CleanRunPoster({ runHash: (x) => `h${x.run.index}`, ready: () => true, post: async () => void posted++ });
  const t = performance.now();
  poster.consider(report);
  consider.push(performance.now() - t);
}
const k = stat(consider);
console.log(`clean-run posting, report of ${report.runs.length} keys with 30 recap deaths each (after the report is on screen)`);
console.log(`  consider    min ${k.min.toFixed(3)} ms, median ${k.median.toFixed(3)} ms; ${posted} posts handed off without waiting`);
if (sink === -1) console.log(sink);
