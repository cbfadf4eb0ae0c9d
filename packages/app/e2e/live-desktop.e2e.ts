// Group chat notices in the real desktop program under Xvfb, against the fake service and a recording
// notification service on the program's private session bus: with the window hidden, another member's
// chat line holding markup reaches the notification service titled with the author and escaped.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { WebSocket as WsSocket } from 'ws';
import { DesktopApp, ONLINE_APP, desktopSkipReason } from './desktop';
import { seedGroups } from './fake-service/groups';
import { liveBook, liveUrl } from './fake-service/live';
import { startFakeService, type FakeService } from './fake-service';

function mockSkipReason(): string | null {
  try {
    execFileSync('/usr/bin/python3', ['-c', 'import dbusmock'], { stdio: 'ignore' });
  } catch {
    return 'python3-dbusmock is missing';
  }
  return existsSync('/usr/bin/gdbus') ? null : '/usr/bin/gdbus is missing';
}

const skip = desktopSkipReason() ?? mockSkipReason();
if (skip) console.warn(`skipping the desktop chat notice: ${skip}`);

const ME = 'xv-me';
const OTHER = 'xv-other';
const BODY = '<b>x</b> & <a href="y">z</a>';
const character = (id: string, name: string) => ({ id, region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name, class: 'Priest', spec: 'Holy', verified: true });

/** As the shell escapes a notice body for the notification service's markup. */
const escapeMarkup = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&apos;');

/** (summary, body) of each Notify call the recording service logged. */
function notices(log: string): Array<[string, string]> {
  if (!existsSync(log)) return [];
  const out: Array<[string, string]> = [];
  for (const line of readFileSync(log, 'utf8').split('\n')) {
    // Notify "app" replaces_id "icon" "summary" "body" [actions] {hints} timeout; strings are logged unquoted inside.
    const m = / Notify "[^"]*" \d+ "[^"]*" "(.*?)" "(.*)" \[.*?\] \{/.exec(line);
    if (m) out.push([m[1], m[2]]);
  }
  return out;
}

async function until<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 60_000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (Array.isArray(v) ? v.length > 0 : v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe.skipIf(!!skip)('group chat notice from the real program', () => {
  let fake: FakeService;
  let root: string;
  let app: DesktopApp;
  let log: string;

  beforeAll(async () => {
    fake = await startFakeService();
    root = mkdtempSync(join(tmpdir(), 'quellmir-live-desktop-'));
    log = join(root, 'notifications.log');
    // The program runs on its own session bus; the recording service joins that bus before it starts.
    const wrapper = join(root, 'with-notifications.sh');
    writeFileSync(
      wrapper,
      `#!/bin/sh
/usr/bin/python3 -m dbusmock --session -t notification_daemon -l ${JSON.stringify(log)} >/dev/null 2>&1 &
i=0
while [ $i -lt 150 ]; do
  gdbus introspect --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications >/dev/null 2>&1 && break
  sleep 0.2; i=$((i + 1))
done
exec ${JSON.stringify(ONLINE_APP)}
`,
    );
    chmodSync(wrapper, 0o755);
    seedGroups(fake, {
      users: { [ME]: { handle: 'Mendra', characters: [character('me-c', 'Mendra')] }, [OTHER]: { handle: 'Rival', characters: [character('o-c', 'Rivalis')] } },
      runCards: [
        {
          id: 'rc-xv', ownerSub: OTHER, ownerHandle: 'Rival', runType: 'timed-completion', dungeon: 'Skyreach', keyLevel: 9,
          neededRoles: { tank: 1, healer: 1, dps: 3 }, status: 'locked', reviewOffered: false, lowerGearedWelcome: false, createdAt: 1, updatedAt: 1,
          roster: [
            { sub: OTHER, handle: 'Rival', role: 'tank', character: character('o-c', 'Rivalis') },
            { sub: ME, handle: 'Mendra', role: 'healer', character: character('me-c', 'Mendra') },
          ],
        },
      ],
    });
    app = new DesktopApp(
      root,
      {
        QUELLMIR_TEST_DEPLOYMENT: JSON.stringify({ API_BASE: fake.url, IDENTITY_PROVIDER_BASE: fake.url, OAUTH_CLIENT_ID: fake.clientId, LIVE_CHANNEL_URL: liveUrl(fake) }),
      },
      wrapper,
    );
    await app.start();
    await app.waitFor(`return document.readyState === 'complete' && !!document.querySelector('button.bell')`, 90_000);
  }, 180_000);

  afterAll(async () => {
    await app?.stop();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('with the window hidden, another member\'s chat line is a notice titled with the handle and its body escaped', async () => {
    const t = fake.tokens.issue({ sub: ME, username: 'mendra' }, fake.clientId, true) as Record<string, string>;
    const record = { accessToken: t.access_token, idToken: t.id_token, refreshToken: t.refresh_token, expiresAt: Date.now() + 3_600_000 };
    await app.eval(`localStorage.setItem('wow.auth.v1', ${JSON.stringify(JSON.stringify(record))}); setTimeout(() => location.reload(), 0); return true`);
    // In a group: the program keeps the channel open.
    await until('the program on the live channel', () => liveBook(fake).connected(ME), 90_000);
    await app.closeWindow('main');
    await new Promise((r) => setTimeout(r, 500));

    const { WebSocket } = await import('ws');
    const other: WsSocket = new WebSocket(`${liveUrl(fake)}?token=${encodeURIComponent(fake.tokens.issue({ sub: OTHER }, fake.clientId, false).access_token as string)}`);
    await new Promise<void>((ok, fail) => (other.on('open', () => ok()), other.on('error', fail)));
    const before = notices(log).length;
    other.send(JSON.stringify({ action: 'chat', runCardId: 'rc-xv', body: BODY }));
    const got = await until('the chat notice', () => notices(log).slice(before).filter(([s]) => s.startsWith('Quellmir — ')), 30_000);
    expect(got).toEqual([['Quellmir — Rival', escapeMarkup(BODY)]]);

    // The own line comes back over the channel too, but raises nothing.
    const mine = new WebSocket(`${liveUrl(fake)}?token=${encodeURIComponent(t.access_token)}`);
    await new Promise<void>((ok, fail) => (mine.on('open', () => ok()), mine.on('error', fail)));
    const count = notices(log).length;
    mine.send(JSON.stringify({ action: 'chat', runCardId: 'rc-xv', body: 'my own line' }));
    other.send(JSON.stringify({ action: 'chat', runCardId: 'rc-xv', body: 'second' }));
    await until('the second notice', () => notices(log).length > count, 30_000);
    expect(notices(log).slice(count)).toEqual([['Quellmir — Rival', 'second']]);
    other.close();
    mine.close();
  }, 240_000);
});
