// Mounts the group chat panel (and the developer panel) for the browser test and the chat bench to drive.
import { flushSync, mount, unmount } from 'svelte';
import '../../src/app.css';
import ChatPanel from '../../src/lib/groups/ChatPanel.svelte';
import { GroupChat, type ChatGroup } from '../../src/lib/groups/chat.svelte';
import { readLiveFrame } from '../../src/lib/groups/live-channel';
import DevPanel from '../../src/lib/desktop/DevPanel.svelte';
import { browserDevEnv, DevPanelState } from '../../src/lib/desktop/dev-panel.svelte';
import { DevSeedStore } from '../../src/lib/desktop/dev-seed.svelte';
import { TrayPerfProbe } from '../../src/lib/desktop/tray-perf.svelte';
import { confirmInPage } from '../../src/lib/groups/confirm-dialog';

const root = document.getElementById('root')!;
let current: Record<string, unknown> | null = null;

function show(component: never, props: Record<string, unknown>): void {
  if (current) unmount(current);
  root.replaceChildren();
  current = mount(component, { target: root, props });
  flushSync();
}

const sent: Array<[string, string]> = [];
let sendOk = true;
const chatProps = $state({ chat: new GroupChat(() => false), connected: true, mySub: 'me' as string | null });

const calls: string[] = [];
let probe: TrayPerfProbe | null = null;

const panels = {
  sent,
  calls,
  /** The developer panel over the page's storage and the in-page dialog; reloads and resets are only recorded. */
  dev(restores = 0) {
    calls.length = 0;
    let t = 0;
    probe = new TrayPerfProbe({ pageNow: () => (t += 37), now: () => Date.UTC(2026, 0, 1, 9, 30), nextFrame: (cb) => cb(), localTime: () => '09:30:00' });
    probe.markInteractive();
    for (let i = 0; i < restores; i++) {
      probe.markHidden();
      probe.markShown();
      probe.trayEvent(`hidden (unload in 60s)`);
    }
    const env = { ...browserDevEnv((q) => confirmInPage(q)), reload: () => void calls.push('reload') };
    const settings = { resetTour: () => void calls.push('tour'), resetCelebrations: () => void calls.push('celebrations'), resetPersonalBests: () => void calls.push('bests') };
    const panel = new DevPanelState(new DevSeedStore(), probe, settings, env);
    show(DevPanel as never, { probe, panel });
  },
  unloadDelayMs: () => probe?.trayUnloadDelayMs ?? null,
  chat(groups: ChatGroup[], connected = true) {
    sent.length = 0;
    sendOk = connected;
    chatProps.chat = new GroupChat((id, body) => {
      if (sendOk) sent.push([id, body]);
      return sendOk;
    });
    chatProps.chat.setGroups(groups);
    chatProps.connected = connected;
    show(ChatPanel as never, chatProps);
  },
  setConnected(v: boolean) {
    chatProps.connected = v;
    sendOk = v;
    flushSync();
  },
  setGroups(groups: ChatGroup[]) {
    chatProps.chat.setGroups(groups);
    flushSync();
  },
  /** One live frame's text, handled as the channel's handler does, and put on screen. */
  frame(text: string) {
    const m = readLiveFrame(text);
    if (m?.type === 'lfg-chat') chatProps.chat.receive(m.message);
    flushSync();
  },
  /** Per-frame handling times in ms of frames `first` … `first + n - 1` into one channel. */
  burst(runCardId: string, n: number, first = 0): number[] {
    const times: number[] = [];
    for (let i = first; i < first + n; i++) {
      const text = JSON.stringify({
        type: 'lfg-chat',
        message: { id: `b${i}`, runCardId, authorSub: 'other', authorHandle: 'Pell', body: `burst line ${i}`, createdAt: 1_700_000_000_000 + i },
      });
      const t0 = performance.now();
      panels.frame(text);
      times.push(performance.now() - t0);
    }
    return times;
  },
  /** Ms from a keystroke into the compose field to the next frame. */
  keystroke(): Promise<number> {
    const field = document.querySelector('textarea');
    if (!field) return Promise.resolve(-1);
    const t0 = performance.now();
    field.value += 'x';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return new Promise((done) => requestAnimationFrame(() => done(performance.now() - t0)));
  },
  held(runCardId: string): number {
    return chatProps.chat.channels.find((c) => c.runCardId === runCardId)?.messages.length ?? -1;
  },
};

Object.assign(window, { panels });
document.title = 'ready';
