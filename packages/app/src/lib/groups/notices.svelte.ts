// Group notices: the matches and board events the live channel brought, shown in the bell.
// Both lists are newest first and capped; an entry with the same id replaces the older one.
import type { IconName } from '../icons/icons';
import type { RunCard } from './records';
import { runTypeLabel } from './vocabulary';

export const NOTICE_CAP = 12;

export interface GroupMatchNotice {
  /** The run card's id. */
  id: string;
  runType: string;
  label: string;
  dungeon: string | null;
  keyLevel: number | null;
  ownerHandle: string | null;
  reason: string;
  at: number;
  seen: boolean;
}

export interface GroupEventNotice {
  /** "<runCardId>:<event>". */
  id: string;
  runCardId: string;
  icon: IconName;
  title: string;
  detail: string;
  at: number;
  seen: boolean;
}

type Fresh<T> = Omit<T, 'at' | 'seen'>;

function put<T extends { id: string; at: number; seen: boolean }>(list: readonly T[], entry: Fresh<T>, at: number): T[] {
  const next = { ...entry, at, seen: false } as T;
  return [next, ...list.filter((e) => e.id !== entry.id)].slice(0, NOTICE_CAP);
}

export class GroupNotices {
  matches = $state.raw<readonly GroupMatchNotice[]>([]);
  events = $state.raw<readonly GroupEventNotice[]>([]);

  constructor(private readonly now: () => number = () => Date.now()) {}

  get unseen(): number {
    return this.matches.filter((m) => !m.seen).length + this.events.filter((e) => !e.seen).length;
  }

  add(match: Fresh<GroupMatchNotice>): void {
    this.matches = put(this.matches, match, this.now());
  }

  addEvent(event: Fresh<GroupEventNotice>): void {
    this.events = put(this.events, event, this.now());
  }

  dismiss(id: string): void {
    if (this.matches.some((m) => m.id === id)) this.matches = this.matches.filter((m) => m.id !== id);
  }

  dismissEvent(id: string): void {
    if (this.events.some((e) => e.id === id)) this.events = this.events.filter((e) => e.id !== id);
  }

  markSeen(): void {
    if (this.matches.some((m) => !m.seen)) this.matches = this.matches.map((m) => (m.seen ? m : { ...m, seen: true }));
    if (this.events.some((e) => !e.seen)) this.events = this.events.map((e) => (e.seen ? e : { ...e, seen: true }));
  }
}

type CardWords = Pick<RunCard, 'runType'> & Partial<Pick<RunCard, 'dungeon' | 'keyLevel'>>;

/** How a notice names a run: "<run type> · <dungeon> +<key>", or "your run" without a card. */
export function runText(card: CardWords | undefined): string {
  if (!card) return 'your run';
  let text = runTypeLabel(card.runType);
  if (card.dungeon) text += ` · ${card.dungeon}`;
  if (typeof card.keyLevel === 'number' && Number.isFinite(card.keyLevel)) text += ` +${card.keyLevel}`;
  return text;
}

export interface BoardNotice {
  icon: IconName;
  title: string;
  detail: string;
  notification: string;
  chime: boolean;
}

/** The notice a board event gives, or null for an event that gives none. */
export function boardNotice(event: string, card: (CardWords & { ownerHandle?: string }) | undefined): BoardNotice | null {
  const run = runText(card);
  switch (event) {
    case 'application':
      return { icon: 'inbox', title: `New applicant · ${run}`, detail: 'Someone applied to your run.', notification: 'Quellmir — new applicant', chime: false };
    case 'accepted':
      return {
        icon: 'check',
        title: `You're in! · ${run}`,
        detail: card?.ownerHandle ? `Accepted by ${card.ownerHandle}.` : 'You were accepted into the run.',
        notification: "Quellmir — you're in",
        chime: true,
      };
    case 'declined':
      return { icon: 'block', title: `Application declined · ${run}`, detail: 'Your application was declined.', notification: 'Quellmir — application declined', chime: false };
    case 'run-updated':
      return { icon: 'refresh', title: `Run updated · ${run}`, detail: 'A run you joined was locked or changed.', notification: 'Quellmir — run updated', chime: false };
    case 'roster-full':
      return { icon: 'party', title: `Group ready · ${run}`, detail: 'Your group is full — ready to begin!', notification: 'Quellmir — group ready', chime: true };
    default:
      return null;
  }
}

export const groupNotices = new GroupNotices();
