// The application's group chat: one channel per group the user is in, fed by the live channel.
// Messages live in memory only; a channel shows what arrived while the program ran.
import type { LiveChatMessage } from './live-channel';

export const CHANNEL_MESSAGES_MAX = 200;

/** A group as the refresh of groups lists it. */
export interface ChatGroup {
  runCardId: string;
  title: string;
  status: string;
  members: number;
}

/** Sends one chat line over the live channel; false when it could not go out now. */
export type ChatSender = (runCardId: string, body: string) => boolean;

export class ChatChannel {
  readonly runCardId: string;
  title = $state('');
  status = $state('');
  members = $state(0);
  // Replaced whole on each arrival, so a burst costs one copy of at most 200 entries per message.
  messages = $state.raw<readonly LiveChatMessage[]>([]);
  unread = $state(0);
  /** Ids of the messages held, to store a message delivered twice once. */
  readonly ids = new Set<string>();

  constructor(g: ChatGroup) {
    this.runCardId = g.runCardId;
    this.update(g);
  }

  update(g: ChatGroup): void {
    if (this.title !== g.title) this.title = g.title;
    if (this.status !== g.status) this.status = g.status;
    if (this.members !== g.members) this.members = g.members;
  }

  /** False when the message is already held. */
  append(m: LiveChatMessage): boolean {
    if (this.ids.has(m.id)) return false;
    this.ids.add(m.id);
    let next = [...this.messages, m];
    if (next.length > CHANNEL_MESSAGES_MAX) {
      const dropped = next.length - CHANNEL_MESSAGES_MAX;
      for (let i = 0; i < dropped; i++) this.ids.delete(next[i].id);
      next = next.slice(dropped);
    }
    this.messages = next;
    return true;
  }
}

export class GroupChat {
  channels = $state.raw<readonly ChatChannel[]>([]);
  isOpen = $state(false);
  /** The channel shown; null shows the list of channels. */
  activeId = $state<string | null>(null);
  readonly #send: ChatSender;

  constructor(send: ChatSender) {
    this.#send = send;
  }

  get totalUnread(): number {
    let n = 0;
    for (const c of this.channels) n += c.unread;
    return n;
  }

  get activeChannel(): ChatChannel | null {
    return this.#find(this.activeId);
  }

  #find(id: string | null): ChatChannel | null {
    if (id === null) return null;
    return this.channels.find((c) => c.runCardId === id) ?? null;
  }

  /** The channels become exactly these groups, in this order; known ones keep their messages and unread count. */
  setGroups(groups: readonly ChatGroup[]): void {
    const old = new Map(this.channels.map((c) => [c.runCardId, c]));
    const next: ChatChannel[] = [];
    const seen = new Set<string>();
    for (const g of groups) {
      if (seen.has(g.runCardId)) continue;
      seen.add(g.runCardId);
      const known = old.get(g.runCardId);
      if (known) known.update(g);
      next.push(known ?? new ChatChannel(g));
    }
    this.channels = next;
    // The list of channels (null) stays the list; a channel that left gives way to the first one.
    if (this.activeId !== null && !seen.has(this.activeId)) this.activeId = next[0]?.runCardId ?? null;
  }

  /** The same as `setGroups`, for lists keyed by `id`. */
  setChannels(list: readonly { id: string; title: string; status: string; members: number }[]): void {
    this.setGroups(list.map((c) => ({ runCardId: c.id, title: c.title, status: c.status, members: c.members })));
  }

  receive(message: LiveChatMessage): void {
    const channel = this.#find(message?.runCardId ?? null);
    if (!channel || !channel.append(message)) return;
    if (this.isOpen && this.activeId === channel.runCardId) {
      if (channel.unread !== 0) channel.unread = 0;
    } else {
      channel.unread += 1;
    }
  }

  send(runCardId: string, text: string): boolean {
    const body = text.trim();
    if (body === '') return false;
    return this.#send(runCardId, body);
  }

  open(runCardId?: string): void {
    this.isOpen = true;
    if (runCardId !== undefined) {
      this.select(runCardId);
      return;
    }
    if (this.activeId === null) this.activeId = this.channels[0]?.runCardId ?? null;
    if (this.activeId !== null) this.markRead(this.activeId);
  }

  close(): void {
    this.isOpen = false;
  }

  toggle(): void {
    if (this.isOpen) this.close();
    else this.open();
  }

  showList(): void {
    this.activeId = null;
  }

  select(runCardId: string): void {
    this.activeId = runCardId;
    this.markRead(runCardId);
  }

  markRead(runCardId: string): void {
    const c = this.#find(runCardId);
    if (c && c.unread !== 0) c.unread = 0;
  }
}
