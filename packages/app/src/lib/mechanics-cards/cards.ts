// The main thread's card store over its own copy of the bundle's seed and cards (never fetched).
// Named imports keep the rest of the bundle out of the page's script.
import { cards, seed } from '@quellmir/data/mechanics.json';
import { buildCardStore, type CardStore, type MechanicTip } from './store';
import type { EnrichedCard } from './types';

const store = buildCardStore({ seed, cards } as never);
export const shippedCardStore: CardStore = store;

export function mechanicCardFor(spellId: number | string | null | undefined): EnrichedCard | undefined {
  return store.cardFor(spellId);
}

export function allMechanicCards(): EnrichedCard[] {
  return store.all();
}

export function mechanicAdvice(spellId: number | string | null | undefined) {
  return store.adviceFor(spellId);
}

export function mechanicTip(spellId: number | string | null | undefined, name: string | null | undefined, lens?: string | null): MechanicTip {
  return store.tip(spellId, name, lens);
}
