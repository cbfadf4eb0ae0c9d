// The DPS and HPS meters as the page draws them: one row per place in the ranking. A raid ranks two dozen
// players on every frame, so the ranking is kept between frames and a place hands back the row it showed
// while everything it draws is the same; only the places whose text, bar or colour moved change.
import { compactNumber } from '../../format/run';
import type { ReplayModelView } from '../../replay';
import { readableOnDark } from '../../specicons';
import { meterWidth } from './feeds';

export type MeterKind = 'dps' | 'hps';

/** One place of a meter, as drawn. */
export interface MeterRow {
  unitId: number;
  /** The name as shown (aliases applied). */
  name: string;
  value: string;
  /** The bar's length against the top place, as a share 0..1 (five places, finer than a pixel). */
  fill: string;
  /** The class colour, or undefined for the accent. */
  color: string | undefined;
  /** The name's colour, readable on the dark panel; null for the theme's. */
  nameColor: string | null;
}

/** A bar's length against the top value, as its style takes it. */
export function meterFill(value: number, top: number): string {
  const share = meterWidth(value, top) / 100;
  return String(+Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0)).toFixed(5));
}

/** Insertion sort of `order` by `value` descending, ties by `rank` ascending: the same order a stable sort of
 *  the players' list gives, and from last frame's order next to no work. */
function rankPlaces(order: number[], value: Float64Array, rank: Int32Array): void {
  for (let k = 1; k < order.length; k++) {
    const x = order[k]!;
    let j = k - 1;
    while (j >= 0) {
      const y = order[j]!;
      if (value[y]! > value[x]! || (value[y] === value[x] && rank[y]! < rank[x]!)) break;
      order[j + 1] = y;
      j--;
    }
    order[j + 1] = x;
  }
}

/** One meter of one replay: `at(t)` answers the rows, the same list while nothing drawn changed. */
export class MeterBoard {
  readonly #view: ReplayModelView;
  readonly #kind: MeterKind;
  readonly #units: { unitId: number; name: string; sums: Float64Array }[] = [];
  readonly #value: Float64Array;
  readonly #rank: Int32Array;
  /** 1 where the player is in #order. */
  readonly #within: Uint8Array;
  /** Places of the players with something done by t, best first (indexes into #units). */
  readonly #order: number[] = [];
  #shown: MeterRow[] = [];

  constructor(view: ReplayModelView, kind: MeterKind) {
    this.#view = view;
    this.#kind = kind;
    for (const u of view.players()) {
      const sums = view.meterSums(kind === 'dps' ? 'dmg' : 'heal', u.unitId);
      if (sums) this.#units.push({ unitId: u.unitId, name: u.name, sums });
    }
    this.#value = new Float64Array(this.#units.length);
    this.#rank = Int32Array.from(this.#units, (_, k) => k);
    this.#within = new Uint8Array(this.#units.length);
  }

  /** The player's value at the bucket `last`: true when above zero. */
  #measure(u: number, last: number, elapsed: number): boolean {
    const sums = this.#units[u]!.sums;
    const sum = sums[Math.min(last, sums.length - 2) + 1]!;
    if (!(sum > 0)) return false;
    this.#value[u] = sum / elapsed;
    return true;
  }

  /**
   * The rows at t, with `display` showing a player's name and `colorOf` their class colour. Values, order and
   * texts are those of the view's `metersAt(t)` drawn row by row.
   */
  at(t: number, display: (name: string) => string, colorOf: (unit: number) => string | undefined): MeterRow[] {
    const { startMs, bucketMs } = this.#view.data.timeline;
    const elapsed = Math.max(1, (t - startMs) / 1000);
    const last = Math.max(0, Math.floor((t - startMs) / bucketMs));
    const order = this.#order;
    const value = this.#value;
    // Who is in: the players with a sum above zero, kept in last frame's order so the sort has little to do.
    const within = this.#within;
    let kept = 0;
    for (let k = 0; k < order.length; k++) {
      const u = order[k]!;
      if (this.#measure(u, last, elapsed)) order[kept++] = u;
      else within[u] = 0;
    }
    order.length = kept;
    for (let u = 0; kept < within.length && u < within.length; u++) {
      if (within[u] === 0 && this.#measure(u, last, elapsed)) {
        within[u] = 1;
        order.push(u);
        kept++;
      }
    }
    rankPlaces(order, value, this.#rank);

    const shown = this.#shown;
    let next: MeterRow[] | null = order.length === shown.length ? null : shown.slice(0, Math.min(shown.length, order.length));
    const top = order.length > 0 ? value[order[0]!]! : 0;
    for (let k = 0; k < order.length; k++) {
      const unit = this.#units[order[k]!]!;
      const v = value[order[k]!]!;
      const had = shown[k];
      const name = display(unit.name);
      const text = compactNumber(v);
      const fill = meterFill(v, top);
      if (had && had.unitId === unit.unitId && had.name === name && had.value === text && had.fill === fill) continue;
      const color = had && had.unitId === unit.unitId ? had.color : colorOf(unit.unitId);
      const row: MeterRow = { unitId: unit.unitId, name, value: text, fill, color, nameColor: readableOnDark(color) ?? null };
      next ??= shown.slice();
      next[k] = row;
    }
    if (next) this.#shown = next;
    return this.#shown;
  }
}
