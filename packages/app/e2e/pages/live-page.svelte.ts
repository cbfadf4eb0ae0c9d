// The live channel's road from a frame to the bell, for the live bench: the program's channel and handler
// over a real WebSocket (address and token from the query), the notification center open on the notices,
// and a bare socket on the same user beside it as the reference. Each painted notice and each bare arrival
// is reported to the driver through the functions it exposes.
import { flushSync, mount } from 'svelte';
import '../../src/app.css';
import NotificationCenter from '../../src/lib/notifications/NotificationCenter.svelte';
import { LiveChannel, browserTimers, openBrowserSocket } from '../../src/lib/groups/live-channel';
import { LiveWiring } from '../../src/lib/groups/live-wiring.svelte';
import { GroupNotices } from '../../src/lib/groups/notices.svelte';
import { GroupActivity, LiveStatus } from '../../src/lib/groups/stores.svelte';

type Report = (id: string) => void;
const w = window as unknown as { noticePainted?: Report; rawArrived?: Report; live: unknown };
const q = new URLSearchParams(location.search);
const url = q.get('url') ?? '';
const token = q.get('token') ?? '';

const status = new LiveStatus();
const notices = new GroupNotices();
const channel = new LiveChannel({
  url,
  configured: () => true,
  getAccessToken: async () => token,
  status,
  openSocket: openBrowserSocket,
  timers: browserTimers,
});
const off = () => () => {};
const wiring = new LiveWiring({
  channel,
  activity: new GroupActivity(),
  status,
  notices,
  chat: () => null,
  api: {} as never,
  groups: () => true,
  signedIn: () => true,
  configured: () => true,
  ready: () => false,
  mySub: () => 'me',
  inFront: () => true,
  notifyUser: () => {},
  askPermission: () => {},
  chime: () => {},
  now: () => Date.now(),
  timers: browserTimers,
  events: { onVisible: off, onFocus: off, onOnline: off },
});
channel.start((m) => wiring.handle(m));

const props = $state({ matches: [] as unknown[], events: [] as unknown[] });
$effect.root(() => {
  $effect(() => {
    props.events = [...notices.events];
    props.matches = [...notices.matches];
  });
});
mount(NotificationCenter as never, { target: document.getElementById('root')!, props });
flushSync();
(document.querySelector('button.bell') as HTMLButtonElement).click();
flushSync();

// A notice counts once its line is in the list and a frame with it has been painted.
const reported = new Set<string>();
new MutationObserver(() => {
  for (const el of document.querySelectorAll('li.item .line')) {
    const id = /#([a-z0-9]+)/.exec(el.textContent ?? '')?.[1];
    if (!id || reported.has(id)) continue;
    reported.add(id);
    requestAnimationFrame(() => setTimeout(() => w.noticePainted?.(id), 0));
  }
}).observe(document.getElementById('root')!, { childList: true, subtree: true, characterData: true });

const bare = new WebSocket(`${url}?token=${encodeURIComponent(token)}`);
bare.onmessage = (e) => {
  try {
    const id = /#([a-z0-9]+)/.exec(String(e.data))?.[1];
    if (id) w.rawArrived?.(id);
  } catch {
    // not ours
  }
};

w.live = { connected: () => status.connected && bare.readyState === WebSocket.OPEN, held: () => notices.events.length };
document.title = 'ready';
