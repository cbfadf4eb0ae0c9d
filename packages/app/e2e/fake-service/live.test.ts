// The fake's live channel over loopback: the token gate, pings, chat fan-out, the board pushes the groups
// routes make, and the side door's pushes, drops and refusals.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { WebSocket as WsSocket } from 'ws';
import { Backend } from '../../src/lib/online/conventions';
import { GroupFinderApi } from '../../src/lib/groups/api';
import { seedGroups } from './groups';
import { startFakeService, type FakeService } from './index';
import { LIVE_UNAUTHORIZED, liveBook, liveUrl } from './live';

let fake: FakeService;
let WebSocketCtor: typeof WsSocket;

beforeAll(async () => {
  fake = await startFakeService();
  WebSocketCtor = (await import('ws')).WebSocket;
});
afterAll(() => fake.close());

const tokenOf = (sub: string) => fake.tokens.issue({ sub, username: sub }, fake.clientId, false).access_token as string;

interface Client {
  ws: WsSocket;
  frames: unknown[];
  /** Resolves with the next frame that passes `pick`. */
  next(pick?: (f: Record<string, unknown>) => boolean): Promise<Record<string, unknown>>;
  closed: Promise<number>;
}

async function connect(token: string): Promise<Client> {
  const ws = new WebSocketCtor(`${liveUrl(fake)}?token=${encodeURIComponent(token)}`);
  const frames: unknown[] = [];
  const waiters: Array<{ pick: (f: Record<string, unknown>) => boolean; ok: (f: Record<string, unknown>) => void }> = [];
  ws.on('message', (data, binary) => {
    let f: Record<string, unknown> = { binary: true };
    if (!binary) {
      try {
        f = JSON.parse(String(data)) as Record<string, unknown>;
      } catch {
        f = { junk: String(data) };
      }
    }
    frames.push(f);
    const i = waiters.findIndex((w) => w.pick(f));
    if (i >= 0) waiters.splice(i, 1)[0].ok(f);
  });
  const closed = new Promise<number>((ok) => ws.on('close', (code) => ok(code)));
  await new Promise<void>((ok, fail) => {
    ws.on('open', () => ok());
    ws.on('error', fail);
  });
  return {
    ws,
    frames,
    closed,
    next: (pick = () => true) =>
      new Promise((ok) => {
        const have = frames.find((f) => pick(f as Record<string, unknown>));
        if (have) ok(have as Record<string, unknown>);
        else waiters.push({ pick, ok });
      }),
  };
}

function api(sub: string) {
  const token = tokenOf(sub);
  return new GroupFinderApi(new Backend({ apiBase: `${fake.url}/`, session: { configured: true, getAccessToken: async () => token } }));
}

const CH = (id: string, name: string) => ({ id, region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name, class: 'Priest', spec: 'Holy', verified: true });

/** A host with an open run needing one healer, and an applicant with a character. */
function seedRun(host: string, applicant: string) {
  seedGroups(fake, {
    users: {
      [host]: { handle: `${host}-h`, characters: [CH(`${host}-c`, 'Hosta')], agreements: ['timed-completion'] },
      [applicant]: { handle: `${applicant}-h`, characters: [CH(`${applicant}-c`, 'Appla')], agreements: ['timed-completion'] },
    },
  });
}

const ofType = (type: string, event?: string) => (f: Record<string, unknown>) => f.type === type && (event === undefined || f.event === event);

describe('the live channel of the fake', () => {
  it('closes an unknown token and records connections without the token', async () => {
    const bad = await connect('not-a-token');
    expect(await bad.closed).toBe(LIVE_UNAUTHORIZED);
    const good = await connect(tokenOf('live-a'));
    const pong = good.next(ofType('pong'));
    good.ws.send('{"action":"ping"}');
    await pong;
    const seen = liveBook(fake).connections.slice(-2);
    expect(seen.map((c) => [c.sub, c.accepted, c.query])).toEqual([
      [null, false, ''],
      ['live-a', true, ''],
    ]);
    expect(JSON.stringify(liveBook(fake).connections)).not.toContain('not-a-token');
    good.ws.close();
  });

  it('pushes the board events of apply, accept, a full roster and a status change, a match for a new fitting card, and fans chat out to members only', async () => {
    seedRun('host1', 'appl1');
    seedGroups(fake, { users: { looker1: { handle: 'looker1-h', characters: [CH('looker1-c', 'Looka')], agreements: ['timed-completion'] }, outsider1: { handle: 'out' } } });
    const host = await connect(tokenOf('host1'));
    const appl = await connect(tokenOf('appl1'));
    const looker = await connect(tokenOf('looker1'));
    const outsider = await connect(tokenOf('outsider1'));
    expect((await api('looker1').postLookingCard({ characterId: 'looker1-c', runType: 'timed-completion', roles: ['healer'], keyMin: 2, keyMax: 12 })).ok).toBe(true);

    const match = looker.next(ofType('lfg-match'));
    expect(
      (await api('host1').createRunCard({ runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 10, neededRoles: { tank: 0, healer: 1, dps: 0 }, characterId: 'host1-c' })).ok,
    ).toBe(true);
    const m = await match;
    const card = m.card as { id: string };
    expect(m.reason).toMatch(/Looka/);

    const application = host.next(ofType('lfg-board', 'application'));
    expect((await api('appl1').apply(card.id, 'healer', 'appl1-c')).ok).toBe(true);
    expect((await application).runCardId).toBe(card.id);

    const accepted = appl.next(ofType('lfg-board', 'accepted'));
    const fullHost = host.next(ofType('lfg-board', 'roster-full'));
    const fullAppl = appl.next(ofType('lfg-board', 'roster-full'));
    expect((await api('host1').accept(card.id, 'appl1')).ok).toBe(true);
    expect(((await accepted).card as { roster: unknown[] }).roster).toHaveLength(2);
    await Promise.all([fullHost, fullAppl]);

    const updated = appl.next(ofType('lfg-board', 'run-updated'));
    expect((await api('host1').setRunCardStatus(card.id, 'locked')).ok).toBe(true);
    await updated;

    const hostLine = host.next(ofType('lfg-chat'));
    const applLine = appl.next(ofType('lfg-chat'));
    appl.ws.send(JSON.stringify({ action: 'chat', runCardId: card.id, body: '<b>hi</b>' }));
    const [a, b] = await Promise.all([hostLine, applLine]);
    expect(a).toEqual(b);
    expect(a.message).toMatchObject({ runCardId: card.id, authorSub: 'appl1', authorHandle: 'appl1-h', body: '<b>hi</b>' });
    // An outsider's line goes nowhere; a ping round trip proves it was handled before we look.
    outsider.ws.send(JSON.stringify({ action: 'chat', runCardId: card.id, body: 'let me in' }));
    const pong = outsider.next(ofType('pong'));
    outsider.ws.send('{"action":"ping"}');
    await pong;
    const pong2 = host.next(ofType('pong'));
    host.ws.send('{"action":"ping"}');
    await pong2;
    expect(host.frames.filter((f) => (f as { type: string }).type === 'lfg-chat')).toHaveLength(1);
    expect(outsider.frames.filter((f) => (f as { type: string }).type !== 'pong')).toEqual([]);
    // Declining pushes to the applicant only.
    const declined = looker.next(ofType('lfg-board', 'declined'));
    await api('host1').setRunCardStatus(card.id, 'open');
    expect((await api('looker1').apply(card.id, 'healer', 'looker1-c')).ok).toBe(true);
    expect((await api('host1').decline(card.id, 'looker1')).ok).toBe(true);
    await declined;
    for (const c of [host, appl, looker, outsider]) c.ws.close();
  });

  it('side door: pushes a frame, junk text and a binary frame, drops sockets and refuses upgrades', async () => {
    const side = (op: string, body: object) =>
      fetch(`${fake.url}/__test/${op}`, { method: 'POST', headers: { 'x-test-secret': fake.secret }, body: JSON.stringify(body) });
    const c = await connect(tokenOf('side-a'));
    const other = await connect(tokenOf('side-b'));
    expect(await (await side('live/push', { sub: 'side-a', frame: { type: 'lfg-board', runCardId: 'x', event: 'odd' } })).json()).toEqual({ sent: 1 });
    await side('live/push', { sub: 'side-a', text: 'not json {' });
    const binary = c.next((f) => f.binary === true);
    await side('live/push', { sub: 'side-a', binary: Buffer.from([1, 2, 3]).toString('base64') });
    await binary;
    expect(c.frames).toEqual([{ type: 'lfg-board', runCardId: 'x', event: 'odd' }, { junk: 'not json {' }, { binary: true }]);
    expect(other.frames).toEqual([]);

    expect(await (await side('live/drop', { sub: 'side-a' })).json()).toEqual({ dropped: 1 });
    expect(await c.closed).toBe(1006);
    expect(other.ws.readyState).toBe(other.ws.OPEN);

    await side('live/refuse', { count: 1 });
    await expect(connect(tokenOf('side-a'))).rejects.toThrow(/503/);
    const again = await connect(tokenOf('side-a'));
    again.ws.close();
    other.ws.close();
  });
});
