// Paste-in texts for the in-game addon: a short listing code per run card and the leader and apply codes.
import type { RunCard } from './records';

const FORMAT = 'ZVK1';
const CODE_LENGTH = 6;

/** FNV-1a over the card id's UTF-16 code units, in base 36 upper case, the last 6 digits. */
export function addonListingCode(card: Pick<RunCard, 'id'>): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < card.id.length; i++) {
    h ^= card.id.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36).toUpperCase().padStart(CODE_LENGTH, '0').slice(-CODE_LENGTH);
}

export function addonListingName(card: Pick<RunCard, 'id'>): string {
  return `Quellmir ${addonListingCode(card)}`;
}

/** "%" goes first so an escape is never escaped again. */
export function escapeAddonValue(text: string): string {
  return text
    .replaceAll('%', '%25')
    .replaceAll('|', '%7C')
    .replaceAll('=', '%3D')
    .replaceAll(',', '%2C')
    .replaceAll(' ', '%20');
}

function head(mode: 'LEADER' | 'APPLY', card: Pick<RunCard, 'id'>): string[] {
  return [FORMAT, `MODE=${mode}`, `CODE=${escapeAddonValue(addonListingCode(card))}`, `NAME=${escapeAddonValue(addonListingName(card))}`];
}

export function addonLeaderCode(card: Pick<RunCard, 'id' | 'roster'>, mySub: string): string {
  const others = card.roster.filter((m) => m.sub !== mySub);
  const players = others.map((m, i) => `P${i + 1}=${escapeAddonValue(`${m.character.name}-${m.character.realm}`)}`);
  return [...head('LEADER', card), ...players].join('|');
}

function addonRole(role: string | undefined): string {
  if (role === 'tank') return 'TANK';
  if (role === 'healer') return 'HEALER';
  return 'DAMAGER';
}

export function addonApplyCode(card: Pick<RunCard, 'id'>, role?: string): string {
  return [...head('APPLY', card), `ROLE=${addonRole(role)}`].join('|');
}

/** The user's role on the card's roster, or "dps" when the user is not on it. */
export function rosterRole(card: Pick<RunCard, 'roster'>, mySub: string): string {
  return card.roster.find((m) => m.sub === mySub)?.role ?? 'dps';
}
