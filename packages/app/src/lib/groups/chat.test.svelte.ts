import { describe, expect, it, vi } from 'vitest';
import { CHANNEL_MESSAGES_MAX, GroupChat, type ChatGroup } from './chat.svelte';
import type { LiveChatMessage } from './live-channel';

const group = (runCardId: string, over: Partial<ChatGroup> = {}): ChatGroup => ({
  runCardId,
  title: `Push · ${runCardId}`,
  status: 'open',
  members: 3,
  ...over,
});

const msg = (id: string, runCardId = 'a', over: Partial<LiveChatMessage> = {}): LiveChatMessage => ({
  id,
  runCardId,
  authorSub: 'u-2',
  authorHandle: 'Brisket',
  body: `line ${id}`,
  createdAt: 1_700_000_000_000,
  ...over,
});

function chat(...ids: string[]) {
  const sender = vi.fn((_id: string, _body: string) => true);
  const c = new GroupChat(sender);
  c.setGroups(ids.map((id) => group(id)));
  return { c, sender };
}

const ch = (c: GroupChat, id: string) => c.channels.find((x) => x.runCardId === id)!;

describe('GroupChat receiving', () => {
  it('stores a message delivered twice once, and drops one for a card without a channel', () => {
    const { c } = chat('a');
    c.receive(msg('m1'));
    c.receive(msg('m1', 'a', { body: 'again' }));
    c.receive(msg('m2', 'zz'));
    expect(ch(c, 'a').messages.map((m) => [m.id, m.body])).toEqual([['m1', 'line m1']]);
    expect(ch(c, 'a').unread).toBe(1);
    expect(c.channels.map((x) => x.runCardId)).toEqual(['a']);
  });

  it('keeps the last 200 oldest first; a dropped message can arrive again', () => {
    const { c } = chat('a');
    for (let i = 1; i <= CHANNEL_MESSAGES_MAX + 1; i++) c.receive(msg(`m${i}`));
    const ids = ch(c, 'a').messages.map((m) => m.id);
    expect(ids.length).toBe(200);
    expect([ids[0], ids[199]]).toEqual(['m2', 'm201']);
    // m1 was dropped, so it is no longer a duplicate; m5 still is.
    c.receive(msg('m5'));
    expect(ch(c, 'a').messages.length).toBe(200);
    expect(ch(c, 'a').messages.at(-1)!.id).toBe('m201');
    c.receive(msg('m1'));
    const after = ch(c, 'a').messages;
    expect([after.length, after[0].id, after.at(-1)!.id]).toEqual([200, 'm3', 'm1']);
  });

  // Each step: an action, then the unread counts of channels a and b and the total.
  const steps: Array<[string, (c: GroupChat) => void, number, number]> = [
    ['closed: a message counts', (c) => c.receive(msg('1', 'a')), 1, 0],
    ['closed: another one', (c) => c.receive(msg('2', 'a')), 2, 0],
    ['opening on b leaves a unread', (c) => c.open('b'), 2, 0],
    ['open on b: a message to a counts', (c) => c.receive(msg('3', 'a')), 3, 0],
    ['open on b: a message to b is read at once', (c) => c.receive(msg('4', 'b')), 3, 0],
    ['list mode: a message to b counts', (c) => (c.showList(), c.receive(msg('5', 'b'))), 3, 1],
    ['selecting a reads it', (c) => c.select('a'), 0, 1],
    ['closing, then a message to the shown channel counts', (c) => (c.close(), c.receive(msg('6', 'a'))), 1, 1],
    ['open without an id reopens a and reads it', (c) => c.open(), 0, 1],
    ['markRead of an unknown id changes nothing', (c) => c.markRead('nope'), 0, 1],
  ];
  it('follows the unread counting rule', () => {
    const { c } = chat('a', 'b');
    for (const [what, act, a, b] of steps) {
      act(c);
      expect([what, ch(c, 'a').unread, ch(c, 'b').unread, c.totalUnread]).toEqual([what, a, b, a + b]);
    }
  });
});

describe('GroupChat channels', () => {
  it('follows the group list: order, new data, kept messages, dropped groups and re-joining empty', () => {
    const { c } = chat('a', 'b');
    c.receive(msg('1', 'a'));
    c.setGroups([group('b', { members: 5 }), group('a', { status: 'locked', title: 'New title' })]);
    expect(c.channels.map((x) => [x.runCardId, x.title, x.status, x.members, x.messages.length, x.unread])).toEqual([
      ['b', 'Push · b', 'open', 5, 0, 0],
      ['a', 'New title', 'locked', 3, 1, 1],
    ]);
    // A cancelled card is left out of the next refresh and loses its channel with its messages.
    c.setGroups([group('b')]);
    c.receive(msg('2', 'a'));
    expect(c.channels.map((x) => x.runCardId)).toEqual(['b']);
    c.setGroups([group('b'), group('a')]);
    expect(ch(c, 'a').messages).toEqual([]);
  });

  it('moves the shown channel to the first when it leaves, keeps list mode, and takes the seam shape', () => {
    const { c } = chat('a', 'b');
    c.open('b');
    c.setGroups([group('c'), group('a')]);
    expect(c.activeId).toBe('c');
    c.setGroups([]);
    expect([c.activeId, c.activeChannel]).toEqual([null, null]);
    c.setChannels([{ id: 'x', title: 'Run', status: 'open', members: 1 }, { id: 'y', title: 'Run', status: 'open', members: 2 }]);
    c.showList();
    c.setChannels([{ id: 'y', title: 'Run', status: 'open', members: 2 }]);
    expect([c.channels.map((x) => x.runCardId), c.activeId]).toEqual([['y'], null]);
  });

  it('opens on the current or first channel, toggles, and shows the list when there is none', () => {
    const { c } = chat();
    c.open();
    expect([c.isOpen, c.activeId]).toEqual([true, null]);
    c.toggle();
    expect(c.isOpen).toBe(false);
    c.setGroups([group('a'), group('b')]);
    c.toggle();
    expect([c.isOpen, c.activeChannel?.runCardId]).toEqual([true, 'a']);
  });
});

describe('GroupChat sending', () => {
  it.each([
    ['  hello \n', true, 'hello'],
    ['line one\nline two', true, 'line one\nline two'],
    ['   \n\t', false, null],
    ['', false, null],
  ])('sends %j trimmed, or nothing when empty', (text, ok, sent) => {
    const { c, sender } = chat('a');
    expect(c.send('a', text)).toBe(ok);
    expect(sender.mock.calls).toEqual(sent === null ? [] : [['a', sent]]);
  });

  it('answers false when the live channel is down', () => {
    const c = new GroupChat(() => false);
    expect(c.send('a', 'hi')).toBe(false);
  });
});
