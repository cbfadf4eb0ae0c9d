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

  constructor(box: HTMLElement) {
    this.#box = box;
  }

  show(lines: readonly JournalLine[]): void {
    const box = this.#box;
    const doc = box.ownerDocument;
    if (lines.length === 0) {
      for (const { el } of this.#shown.values()) el.remove();
      this.#shown.clear();
      if (!this.#empty) {
        this.#empty = doc.createElement('div');
        this.#empty.className = 'muted';
        this.#empty.textContent = EMPTY_TEXT;
      }
      if (this.#empty.parentNode !== box) box.append(this.#empty);
      return;
    }
    this.#empty?.remove();
    const next = new Map<JournalEntry, Shown>();
    let linked = false;
    for (const line of lines) {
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
    for (const { el } of next.values()) {
      if (at === el) at = at.nextSibling;
      else box.insertBefore(el, at);
    }
    if (linked) requestTooltipRefresh();
  }
}

/** The rows as an action on the journal's box. */
export function journalRows(box: HTMLElement, lines: readonly JournalLine[]) {
  const rows = new JournalRows(box);
  rows.show(lines);
  return { update: (next: readonly JournalLine[]) => rows.show(next) };
}
