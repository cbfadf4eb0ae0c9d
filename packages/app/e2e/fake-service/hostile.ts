// Answers a broken or hostile service might give, for the tests that bend the fake's routes with them:
// wrong types, absurd figures, huge lists and bodies nested past any parser's stack.

/** A JSON text of `depth` nested lists (built as text: an object that deep cannot be stringified). */
export function nestedLists(depth: number): string {
  return '['.repeat(depth) + ']'.repeat(depth);
}

/** A comment as the fake's thread holds one, numbered. */
export function plainComment(i: number, at = Date.UTC(2026, 0, 1)): Record<string, unknown> {
  return { id: `c${i}`, body: `comment ${i}`, authorSub: `u${i % 7}`, authorHandle: `User ${i % 7}`, createdAt: at + i * 1000, reactions: {} };
}

/** A comments answer of `n` plain comments, as JSON text. */
export function manyComments(n: number): string {
  return JSON.stringify({ comments: Array.from({ length: n }, (_, i) => plainComment(i)) });
}

/**
 * A comments answer whose entries are each wrong in one way (plus one good comment and one whose body is
 * nested `depth` deep), as JSON text.
 */
export function hostileComments(depth = 100_000): string {
  const good = plainComment(1);
  const wrong = [
    { ...plainComment(2), body: { html: '<b>x</b>' } },
    { ...plainComment(3), createdAt: 1e299 },
    { ...plainComment(4), createdAt: 'yesterday' },
    { ...plainComment(5), id: '..' },
    { ...plainComment(6), id: { x: 1 } },
    { ...plainComment(7), authorHandle: { name: 'x' }, reactions: { '👍': [{ sub: 1 }, 'u1'], ['x'.repeat(40)]: ['u2'] }, atMs: -5, parentId: '../x' },
  ];
  const nested = JSON.stringify({ ...plainComment(8), body: '@@NESTED@@' }).replace('"@@NESTED@@"', nestedLists(depth));
  return `{"comments":[${[good, ...wrong].map((c) => JSON.stringify(c)).join(',')},${nested}]}`;
}

/** A run-statistics comparison with `rows` timing rows of `heat` values each. */
export function heatComparison(rows: number, heat: number): Record<string, unknown> {
  return {
    sampleSize: 40,
    dungeon: 'Freehold',
    keyLevel: 7,
    duration: { you: 1_500_000, median: 1_620_000, betterThanPct: 62 },
    encounters: {
      axisMs: 60_000 * (rows + 2),
      sampleSize: 40,
      rows: Array.from({ length: rows }, (_, r) => ({
        name: `Boss ${r + 1}`,
        heat: Array.from({ length: heat }, (_, k) => Math.round(((k * 7 + r * 13) % 100) / 10) / 10),
        medianStartMs: 60_000 * (r + 1),
        youStartMs: 55_000 * (r + 1),
        youEndMs: 55_000 * (r + 1) + 90_000,
      })),
    },
  };
}

/** A comparison whose every figure is of the wrong type or past any sane range. */
export const ABSURD_COMPARISON = {
  sampleSize: 1e308,
  dungeon: 'Freehold',
  keyLevel: 7,
  duration: { you: 1e14, median: 1_600_000, betterThanPct: 30 },
  raidDps: { you: 1e308, median: 1e299, betterThanPct: 50 },
  raidHps: { you: 10, median: 12, betterThanPct: 1e9 },
  spec: { you: { n: 1 }, median: 2, betterThanPct: 5 },
  deaths: { you: -1, median: 2 },
  encounters: {
    axisMs: 1_800_000,
    sampleSize: 'many',
    rows: [
      { name: 'Sane', heat: [0.2, 0.9], medianStartMs: 60_000, youStartMs: 50_000, youEndMs: 140_000 },
      { name: 'Endless', heat: [1], medianStartMs: 60_000, youStartMs: 0, youEndMs: 1e15 },
      { name: { html: 1 }, heat: [1], medianStartMs: 1, youStartMs: 1, youEndMs: 2 },
      { name: 'Backwards', heat: [1], medianStartMs: 1, youStartMs: 5000, youEndMs: 10 },
    ],
  },
};

/** A bug-report receipt no real report can have. */
export const ABSURD_RECEIPT = { id: { nested: true }, attachments: 1e308, rejected: -1 };

/** `n` plain comments with the hostile ones of `hostileComments` among the newest, as JSON text. */
export function longHostileThread(n: number, depth = 100_000): string {
  const plain = manyComments(n);
  const hostile = hostileComments(depth);
  return `${plain.slice(0, -2)},${hostile.slice('{"comments":['.length)}`;
}
