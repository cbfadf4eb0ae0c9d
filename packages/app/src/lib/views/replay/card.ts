// What one player card shows at t, as plain values: power bars, HP, the cast bar, cooldown chips,
// debuff marks and journal rows.
import type { ModelCast } from '../../analysis/replay';
import type { AuraAt, CombatAggregate, CombatPop, CooldownState, JournalEntry, PowerAt, ReplayModelView } from '../../replay';
import { textOn } from '../../specicons/contrast';
import { sameFields, sameList, steady } from './steady';
import { capacityTone } from './timeline';

export interface PowerType {
  name: string;
  color: string;
}

export const POWER_TYPES: ReadonlyMap<number, PowerType> = new Map([
  [0, { name: 'Mana', color: '#4da6ff' }],
  [1, { name: 'Rage', color: '#ff4444' }],
  [2, { name: 'Focus', color: '#e07840' }],
  [3, { name: 'Energy', color: '#f0e030' }],
  [5, { name: 'Runes', color: '#c04040' }],
  [6, { name: 'Runic Power', color: '#00c8ff' }],
  [7, { name: 'Soul Shards', color: '#9966cc' }],
  [8, { name: 'Astral Power', color: '#7b6cdb' }],
  [11, { name: 'Maelstrom', color: '#0080ff' }],
  [12, { name: 'Chi', color: '#a0e880' }],
  [13, { name: 'Insanity', color: '#8833cc' }],
  [17, { name: 'Fury', color: '#cc3300' }],
  [18, { name: 'Pain', color: '#660066' }],
]);

export const HP_FILL = '#3fae5a';
export const CAST_FILL = '#c9a227';
export const GCD_FILL = '#3d4f68';

export const POP_FADE_MS = 1400;
export const CD_FLASH_MS = 1500;
export const CARD_WIDTH = 240;
export const COMPACT_CARD_WIDTH = 145;

export interface PowerBar {
  type: PowerType;
  fill: number;
  label: string;
  tip: string;
}

/** The powers of the table only, each as a bar. */
export function powerBars(powers: readonly PowerAt[] | undefined): PowerBar[] {
  const out: PowerBar[] = [];
  for (const p of powers ?? []) {
    const type = POWER_TYPES.get(p.powerType);
    if (!type) continue;
    const fill = p.max > 0 ? Math.min(1, Math.max(0, p.current / p.max)) : 0;
    const amount = p.max <= 10 ? `${p.current}/${p.max}` : `${Math.round(fill * 100)}%`;
    out.push({ type, fill, label: `${type.name} · ${amount}`, tip: `${type.name}: ${p.current} / ${p.max}` });
  }
  return out;
}

/** HP as a share 0..1; full without a sample. */
export function hpShare(hp: { currentHp: number; maxHp: number } | undefined): number {
  if (!hp) return 1;
  const s = hp.currentHp / Math.max(hp.maxHp, 1);
  return Number.isFinite(s) ? Math.min(1, Math.max(0, s)) : 1;
}

export const percent = (share: number): string => `${Math.round(share * 100)}%`;

const clampShare = (share: number): number => Math.min(1, Math.max(0, Number.isFinite(share) ? share : 0));

/**
 * A bar's fill drawn over the whole bar and clipped to its share: moving it repaints the bar alone, where a
 * changing width would lay out the card and everything around it on every frame. `radius` rounds the
 * clipped end as a border radius would round a box of that width.
 */
export function fillClip(share: number, radius = 0): string {
  const hidden = (1 - clampShare(share)) * 100;
  return `inset(0 ${+hidden.toFixed(3)}% 0 0${radius > 0 ? ` round ${radius}px` : ''})`;
}

/**
 * A bar label's colours as custom properties: the text on the fill takes the fill's own readable colour
 * and the rest the theme's text, split where the fill ends, so the label reads on both parts.
 */
export function labelSplit(fill: string, share: number): string {
  return `--on:${textOn(fill)};--split:${+(clampShare(share) * 100).toFixed(3)}%`;
}

/** What stands for a spell where its icon cannot load: the first letter or digit of its name, or "?". */
export function spellInitial(name: string | null | undefined): string {
  const m = /[\p{L}\p{N}]/u.exec(name ?? '');
  return m ? m[0].toLocaleUpperCase() : '?';
}

/** Fill of the cast bar: grows with a real cast, drains over the GCD after an instant. */
export function castFill(t: number, cast: { startMs: number; endMs: number }, gcd: boolean): number {
  const p = Math.min(1, Math.max(0, (t - cast.startMs) / Math.max(cast.endMs - cast.startMs, 1)));
  return gcd ? 1 - p : p;
}

/** The same cast on the bar: after an instant the answer is a fresh copy with the GCD's end, so fields count. */
export function sameCast(a: { cast: ModelCast; gcd: boolean } | undefined, b: { cast: ModelCast; gcd: boolean } | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.gcd !== b.gcd) return false;
  return a.cast === b.cast || sameFields(a.cast, b.cast);
}

export function capacityClass(v: number): string {
  return `cap-${capacityTone(v)}`;
}

export interface CooldownChip {
  cd: CooldownState;
  classes: string;
  timer: string;
  tip: string;
  /** 0..1 while the last cast is under 1,500 ms old. */
  flash: number | null;
}

export function cooldownChip(cd: CooldownState, kick: boolean, dispellable: ReadonlySet<string>): CooldownChip {
  const timer = cd.ready ? '' : `${Math.ceil(cd.readyInMs / 1000)}s`;
  const cls = ['cd', `cd-${cd.kind}`];
  if (cd.ready) {
    cls.push('cd-ready');
    const kicks = cd.kind === 'interrupt' && kick;
    const dispels = cd.kind === 'dispel' && (cd.provides ?? []).some((c) => dispellable.has(c));
    if (kicks || dispels) cls.push('cd-kick');
  }
  const flash = cd.sinceCastMs !== undefined && cd.sinceCastMs < CD_FLASH_MS ? 1 - cd.sinceCastMs / CD_FLASH_MS : null;
  if (flash !== null) cls.push('cd-used');
  return { cd, classes: cls.join(' '), timer, tip: `${cd.name} — ${cd.ready ? 'ready' : timer}`, flash };
}

/** Chips that draw the same: the state's timer is in the tip and its readiness in the classes. */
export function sameChip(a: CooldownChip, b: CooldownChip): boolean {
  return a.classes === b.classes && a.timer === b.timer && a.tip === b.tip && a.flash === b.flash && a.cd.spellId === b.cd.spellId && a.cd.name === b.cd.name;
}

/** The nearest ancestor that scrolls, or null for the page itself. */
export function scroller(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

/**
 * Tells `seen` whether `node` is within half a view of what its scroller (or the page) shows, each time that
 * changes, so a part of the replay well out of sight can keep its moment instead of redrawing unseen.
 */
export function nearView(node: Element, seen: (near: boolean) => void) {
  if (typeof IntersectionObserver === 'undefined') return;
  let tell = seen;
  const watch = new IntersectionObserver((entries) => tell(entries[entries.length - 1]!.isIntersecting), {
    root: scroller(node),
    rootMargin: '50% 0px',
  });
  watch.observe(node);
  return {
    update: (next: (near: boolean) => void) => (tell = next),
    destroy: () => watch.disconnect(),
  };
}

/** One card's steady filters, one per value that is asked again on every frame. */
export function cardKeepers() {
  return {
    power: steady(sameList<PowerBar>(sameFields)),
    cast: steady(sameCast),
    auras: steady(sameList<AuraAt>(sameFields)),
    aggregate: steady<CombatAggregate | undefined>(sameFields),
    pops: steady(sameList<CombatPop>(sameFields)),
    cooldowns: steady(sameList(sameChip)),
    journal: steady(sameList<JournalEntry>()),
  };
}

export interface AuraMark {
  aura: AuraAt;
  danger: boolean;
  removable: boolean;
  tip?: string;
}

export function auraMark(view: ReplayModelView, aura: AuraAt): AuraMark {
  const danger = view.isDangerousDebuff(aura.spellId);
  if (!danger) return { aura, danger, removable: false };
  const cats = view.dispelCategoriesOf(aura.spellId);
  return cats.length > 0
    ? { aura, danger, removable: true, tip: `Dangerous debuff — dispellable (${cats.join(', ')})` }
    : { aura, danger, removable: false, tip: 'Dangerous debuff — heal through (no remover)' };
}

export interface SplitAuras {
  debuffs: AuraAt[];
  important: AuraAt[];
  misc: AuraAt[];
}

export function splitAuras(view: ReplayModelView, auras: readonly AuraAt[]): SplitAuras {
  const out: SplitAuras = { debuffs: [], important: [], misc: [] };
  for (const a of auras) {
    if (a.auraType === 'DEBUFF') out.debuffs.push(a);
    else if (view.isImportantBuff(a.spellId)) out.important.push(a);
    else out.misc.push(a);
  }
  return out;
}

/** The misc lane with misc buffs off: "⋯ n", or nothing when there are none. */
export function miscSummary(count: number): string {
  return count > 0 ? `⋯ ${count}` : '';
}

export interface JournalRow {
  entry: JournalEntry;
  classes: string;
  amount?: string;
  absorbed?: string;
  tag?: { text: string; tone?: 'ok' | 'bad' };
  /** "← source" or "→ target" with the name, when known. */
  who?: string;
}

const KIND_CLASS: Record<JournalEntry['kind'], string> = {
  cast: 'pje-cast',
  'aura-applied': 'pje-applied',
  'aura-removed': 'pje-removed',
  'damage-taken': 'pje-taken',
};

/** `display` shows a unit's name (the name aliases, when they are on). */
export function journalRow(view: ReplayModelView, e: JournalEntry, compact: (n: number) => string, display: (name: string) => string = (n) => n): JournalRow {
  const cls = [KIND_CLASS[e.kind]];
  const row: JournalRow = { entry: e, classes: '' };
  if (e.kind === 'aura-applied' || e.kind === 'aura-removed') {
    if (e.auraType === 'DEBUFF') {
      cls.push('pje-deb');
      if (view.isDangerousDebuff(e.spellId)) cls.push('pje-danger');
    }
  }
  if (e.kind === 'cast' || e.kind === 'damage-taken') {
    const amount = e.amount ?? 0;
    if (amount !== 0) row.amount = `${e.kind === 'damage-taken' ? '−' : ''}${compact(amount)}`;
  }
  if (e.kind === 'damage-taken') {
    if (e.absorbed > 0) row.absorbed = `◈${compact(e.absorbed)}`;
    const src = view.nameOf(e.sourceUnit);
    if (src !== undefined) row.who = `← ${display(src)}`;
  }
  if (e.kind === 'cast') {
    if (e.result !== 'success') {
      row.tag = e.result === 'interrupted' ? { text: 'INT', tone: 'ok' } : e.result === 'failed' || e.result === 'cancelled' ? { text: e.result, tone: 'bad' } : { text: e.result };
    }
    if (e.targetUnit !== undefined) {
      const target = view.nameOf(e.targetUnit);
      if (target !== undefined) row.who = `→ ${display(target)}`;
    }
  }
  row.classes = cls.join(' ');
  return row;
}
