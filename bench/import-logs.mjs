// Writes the seeded logs of the import benchmark: many Mythic+ keys, or a burst of raid pulls at the generator's
// smallest pull size. Usage: node bench/import-logs.mjs <out> keys|pulls <count> [bytes per run] [seed]
import { writeLog } from '../tools/loggen/loggen.mjs';

const [out, kind, count, bytes, seed] = process.argv.slice(2);
const n = Number(count);
if (!out || !['keys', 'pulls'].includes(kind) || !(n > 0)) {
  console.error('usage: node bench/import-logs.mjs <out> keys|pulls <count> [bytes per run] [seed]');
  process.exit(2);
}
const size = Number(bytes) || (kind === 'keys' ? 29e6 : 1);
const runs = Array.from({ length: n }, () =>
  kind === 'keys' ? { kind: 'mplus', bytes: size } : { kind: 'raid', bytes: size, trash: false, players: 10 },
);
const { bytes: written } = await writeLog({ seed: Number(seed) || 62, runs }, out);
console.log(`${out}: ${n} ${kind}, ${(written / 1e6).toFixed(0)} MB`);
