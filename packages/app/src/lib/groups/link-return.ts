// The return from a link made on the web: `?bnet=linked` or `?bnet=error` at start.
import type { Candidate } from './records';
import type { ReturnMarker } from './account-link.svelte';

export interface LinkReturn {
  marker: ReturnMarker;
  /** The address without `bnet`: path, remaining query and fragment. */
  address: string;
}

export function readLinkReturn(href: string): LinkReturn | null {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  const value = url.searchParams.get('bnet');
  if (value !== 'linked' && value !== 'error') return null;
  url.searchParams.delete('bnet');
  return { marker: value, address: url.pathname + url.search + url.hash };
}

/** The key of a candidate in the choosing list. */
export function candidateKey(c: Pick<Candidate, 'realmSlug' | 'name'>): string {
  return `${c.realmSlug}|${c.name.toLowerCase()}`;
}

/** Chooses or unchooses a key; a new choice is taken only below the limit, unchoosing always works. */
export function toggleChoice(chosen: ReadonlySet<string>, key: string, limit: number): Set<string> {
  const next = new Set(chosen);
  if (next.has(key)) next.delete(key);
  else if (next.size < limit) next.add(key);
  return next;
}

export interface LinkReturnTarget {
  markReturn(marker: ReturnMarker): void;
}

/**
 * At start: a `bnet` return marks the link flow and opens the Groups section (only while the Group
 * Finder is on); either way the marker leaves the address without a reload.
 */
export function takeLinkReturn(
  href: string,
  groupsOn: boolean,
  flow: LinkReturnTarget,
  openGroups: () => void,
  replaceAddress: (address: string) => void,
): void {
  const back = readLinkReturn(href);
  if (!back) return;
  if (groupsOn) {
    flow.markReturn(back.marker);
    openGroups();
  }
  replaceAddress(back.address);
}
