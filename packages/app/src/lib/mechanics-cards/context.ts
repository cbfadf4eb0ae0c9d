// Which card store the card views read: the shipped one unless a page hands them another (a test page's fixture).
import { getContext, setContext } from 'svelte';
import type { CardStore } from './store';
import { shippedCardStore } from './cards';

const KEY = Symbol('mechanic-card-store');

export function provideCardStore(store: CardStore): void {
  setContext(KEY, store);
}

export function useCardStore(): CardStore {
  return getContext<CardStore | undefined>(KEY) ?? shippedCardStore;
}
