// Reader of the bracketed list texts of combatant lines (talents, gear, auras), e.g.
// "[(1,2,1),(3,4,2)]". Iterative, so deep nesting in a damaged line cannot overflow the stack.

export type BracketItem = number | string | BracketItem[];

const CLOSER: Readonly<Record<string, string>> = { '[': ']', '(': ')' };
const INTEGER = /^-?\d+$/;

function itemOf(text: string): BracketItem | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  if (INTEGER.test(t)) {
    const n = Number(t);
    // Too large to be exact stays text; -0 becomes 0 so it survives JSON.
    if (Number.isSafeInteger(n)) return n === 0 ? 0 : n;
  }
  return t;
}

export function parseBracketList(text: string | null | undefined): BracketItem[] {
  if (!text) return [];
  const src = text.trim();
  const opener = src[0];
  if (opener !== '[' && opener !== '(') return [];

  const root: BracketItem[] = [];
  const stack: Array<{ list: BracketItem[]; closer: string }> = [{ list: root, closer: CLOSER[opener]! }];
  // Every delimiter ends the item before it, so an item is the text since the last delimiter: cut once
  // instead of built a character at a time.
  let from = 1;
  const flush = (to: number) => {
    const item = to > from ? itemOf(src.slice(from, to)) : undefined;
    if (item !== undefined) stack[stack.length - 1]!.list.push(item);
    from = to + 1;
  };
  let p = 1;
  for (; p < src.length && stack.length > 0; p++) {
    const c = src[p]!;
    const top = stack[stack.length - 1]!;
    if (c === ',') {
      flush(p);
    } else if (c === '[' || c === '(') {
      flush(p);
      const nested: BracketItem[] = [];
      top.list.push(nested);
      stack.push({ list: nested, closer: CLOSER[c]! });
    } else if (c === top.closer) {
      flush(p);
      stack.pop();
    }
  }
  // The end of the text closes every open list.
  if (stack.length > 0) flush(p);
  return root;
}
