// What tells apart runs whose time stamps carry no year (they have no time at all): a digest of their records.
import type { ColumnarEventStore } from '../store';

const FNV_OFFSET = 0x811c9dc5;
const FNV_PRIME = 0x01000193;
// A second stream with another start, so the digest is 64 bits wide.
const ALT_OFFSET = 0x6c62272e;

function fnvText(text: string): number {
  let h = FNV_OFFSET;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), FNV_PRIME);
  return h >>> 0;
}

function fnvBytes(bytes: Uint8Array, from: number, to: number): number {
  let h = FNV_OFFSET;
  for (let i = from; i < to; i++) h = Math.imul(h ^ bytes[i], FNV_PRIME);
  return h >>> 0;
}

/**
 * A digest of the records in [start, end): kind, event name, source and target GUID texts, spell id and
 * amount of each. It reads texts, never intern or event-type ids, so the same lines give the same digest
 * in any log they are parsed from (the whole log or a run's own sub-log). 16 lower-case hex digits.
 */
export function recordsDigest(store: ColumnarEventStore, start: number, end: number): string {
  const from = Math.max(0, Math.floor(start));
  const to = Math.min(store.count, Math.floor(end));
  const kind = store.recordKind;
  const type = store.eventType;
  const src = store.sourceGuid;
  const dst = store.targetGuid;
  const spell = store.spellId;
  const amount = store.amount;
  const bytes = store.internBytes;
  const offsets = store.internOffsets;
  // Each text is hashed once, however often the run names it.
  const textHash = new Map<number, number>();
  const guid = (id: number): number => {
    let h = textHash.get(id);
    if (h === undefined) {
      h = id > 0 && id + 1 < offsets.length ? fnvBytes(bytes, offsets[id], offsets[id + 1]) : 0;
      textHash.set(id, h);
    }
    return h;
  };
  const typeHash = new Map<number, number>();
  let a = FNV_OFFSET;
  let b = ALT_OFFSET;
  const mix = (v: number) => {
    a = Math.imul(a ^ v, FNV_PRIME);
    b = Math.imul((b ^ v) + 0x9e3779b9, 0x85ebca6b);
    b ^= b >>> 13;
  };
  for (let i = from; i < to; i++) {
    let t = typeHash.get(type[i]);
    if (t === undefined) {
      t = fnvText(store.eventTypeName(type[i]));
      typeHash.set(type[i], t);
    }
    mix(kind[i]);
    mix(t);
    mix(guid(src[i]));
    mix(guid(dst[i]));
    mix(spell[i]);
    const x = amount[i];
    // Whole amounts as two 32-bit halves, others by their thousandths; NaN (no amount) as a fixed mark.
    if (Number.isNaN(x)) mix(0x7ff80000);
    else if (Number.isInteger(x)) {
      mix(x | 0);
      mix(Math.floor(x / 0x100000000) | 0);
    } else mix(Math.round(x * 1000) | 0);
  }
  mix(to - from);
  const hex = (v: number) => (v >>> 0).toString(16).padStart(8, '0');
  return hex(a) + hex(b);
}
