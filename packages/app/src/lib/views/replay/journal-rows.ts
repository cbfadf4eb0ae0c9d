// The combat journal's rows as plain elements, one per entry and kept while the entry stays: a seek builds
// up to forty rows per card, and a component per row made a far seek cost more than a frame.
import type { JournalEntry } from '../../replay';
import { gameDbText, gameDbUrl, requestTooltipRefresh } from '../../specicons';
import type { JournalRow } from './card';

/** One row as drawn: its parts and the texts the card formats (the clock and the spell's name). */
export interface JournalLine {
  row: JournalRow;
  time: string;
  spell: string;
}

interface Shown {
  el: HTMLElement;
  look: string;
}

const EMPTY_TEXT = 'no events yet';

/** More than fill the journal's box (120 px of rows at least 10 px high) from its newest end. */
export const FIRST_ROWS = 16;

/**
 * Where the real rows start: the box shows only its newest ones, so while it sits at that end the older rows
 * are stand-ins of a row's height (the scroll range stays the same) until the player scrolls back to them.
 * A seek then builds a third of the rows it did.
 */
export function realFrom(count: number, atEnd: boolean, first = FIRST_ROWS): number {
  return atEnd ? Math.max(0, count - first) : 0;
}

/** Everything a row's element is made from, so a row whose text changed (a name alias, say) is made anew. */
function lookOf({ row, time, spell }: JournalLine): string {
  return [row.classes, time, row.entry.spellId, spell, row.amount, row.absorbed, row.tag?.text, row.tag?.tone, row.who].join('\u0000');
}

function span(doc: Document, cls: string, text: string): HTMLElement {
  const el = doc.createElement('span');
  el.className = cls;
  el.textContent = text;
  return el;
}

function build(doc: Document, { row, time, spell }: JournalLine): HTMLElement {
  const el = doc.createElement('div');
  el.className = row.classes ? `pje ${row.classes}` : 'pje';
  el.append(span(doc, 'jt', time), ' ');
  const href = gameDbUrl('spell', row.entry.spellId);
  const text = gameDbText('spell', row.entry.spellId, spell);
  if (href) {
    const a = doc.createElement('a');
    a.href = href;
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.textContent = text;
    el.append(a);
  } else {
    const s = doc.createElement('span');
    s.textContent = text;
    el.append(s);
  }
  if (row.amount) el.append(' ', span(doc, 'amt', row.amount));
  if (row.absorbed) el.append(' ', span(doc, 'abs', row.absorbed));
  if (row.tag) {
    const tone = row.tag.tone === 'ok' ? ' ok' : row.tag.tone === 'bad' ? ' bad' : '';
    el.append(' ', span(doc, `tag${tone}`, row.tag.text));
  }
  if (row.who) el.append(' ', span(doc, 'who', row.who));
  return el;
}

/** Keeps `box`'s children equal to the lines, in order, touching only rows that came, went or changed. */
export class JournalRows {
  readonly #box: HTMLElement;
  #shown = new Map<JournalEntry, Shown>();
  #empty: HTMLElement | null = null;
  #lines: readonly JournalLine[] = [];
  #atEnd = true;
  /** The stand-ins shown now, oldest first. */
  #standIns: HTMLElement[] = [];
  readonly #scroller: HTMLElement | null;
  readonly #onScroll = () => {
    // The reversed flow's newest end is scroll position 0; scrolling back goes negative.
    this.#atEnd = Math.abs(this.#scroller!.scrollTop) < 2;
    if (!this.#atEnd && this.#standIns.length > 0) this.show(this.#lines);
  };

  constructor(box: HTMLElement) {
    this.#box = box;
    this.#scroller = box.parentElement;
    this.#scroller?.addEventListener('scroll', this.#onScroll, { passive: true });
  }

  destroy(): void {
    this.#scroller?.removeEventListener('scroll', this.#onScroll);
  }

  show(lines: readonly JournalLine[]): void {
    this.#lines = lines;
    const box = this.#box;
    const doc = box.ownerDocument;
    if (lines.length === 0) {
      for (const { el } of this.#shown.values()) el.remove();
      this.#shown.clear();
      this.#standIns = this.#fitStandIns(0);
      if (!this.#empty) {
        this.#empty = doc.createElement('div');
        this.#empty.className = 'muted';
        this.#empty.textContent = EMPTY_TEXT;
      }
      if (this.#empty.parentNode !== box) box.append(this.#empty);
      return;
    }
    this.#empty?.remove();
    const from = realFrom(lines.length, this.#atEnd);
    const standIns = this.#fitStandIns(from);
    const next = new Map<JournalEntry, Shown>();
    let linked = false;
    for (let k = from; k < lines.length; k++) {
      const line = lines[k]!;
      const look = lookOf(line);
      const had = this.#shown.get(line.row.entry);
      if (had && had.look === look) next.set(line.row.entry, had);
      else {
        next.set(line.row.entry, { el: build(doc, line), look });
        linked = true;
      }
    }
    for (const [entry, { el }] of this.#shown) if (next.get(entry)?.el !== el) el.remove();
    this.#shown = next;
    // In order: a row already in place stays; the others go before it.
    let at: ChildNode | null = box.firstChild;
    const put = (el: HTMLElement) => {
      if (at === el) at = at.nextSibling;
      else box.insertBefore(el, at);
    };
    standIns.forEach(put);
    for (const { el } of next.values()) put(el);
    if (linked) requestTooltipRefresh();
  }

  /** `n` stand-ins, the ones shown kept: a row's height each, with none of its contents. */
  #fitStandIns(n: number): HTMLElement[] {
    const had = this.#standIns;
    for (let k = n; k < had.length; k++) had[k]!.remove();
    const out = had.slice(0, n);
    while (out.length < n) {
      const el = this.#box.ownerDocument.createElement('div');
      el.className = 'pje pje-standin';
      el.setAttribute('aria-hidden', 'true');
      el.append(span(this.#box.ownerDocument, 'jt', '\u00a0'));
      out.push(el);
    }
    this.#standIns = out;
    return out;
  }
}

/** The rows as an action on the journal's box. */
export function journalRows(box: HTMLElement, lines: readonly JournalLine[]) {
  const rows = new JournalRows(box);
  rows.show(lines);
  return { update: (next: readonly JournalLine[]) => rows.show(next), destroy: () => rows.destroy() };
}
