// The Group Finder page over a seeded world (?size=full|empty|few: two characters and a short board in view),
// its four answers held until the bench
// lets them go: `gfTest.answer()` times them to the painted page, `gfTest.whole()` to every run card built,
// `gfTest.timed(action)` a form change. ?size=static mounts nothing: `gfTest.paintStatic(html)` times the
// same page given as plain markup (`gfTest.firstPainted()`: the markup of the first paint).
import { flushSync, mount } from 'svelte';
import '../../src/app.css';
import GroupFinderPage from '../../src/lib/groups/GroupFinderPage.svelte';
import type { GroupsServices } from '../../src/lib/groups/services';
import { liveStatus } from '../../src/lib/groups/stores.svelte';
import { pilotSeed } from '../fake-service/groups-seed';

const size = new URLSearchParams(location.search).get('size');
const me = 'bench-me';
const now = Date.now();
const seed =
  size === 'empty'
    ? pilotSeed({ me, now, myCharacters: 30, others: 1, poolCards: 0, runCards: 0 })
    : size === 'few'
      ? pilotSeed({ me, now, myCharacters: 2, others: 5, poolCards: 20, runCards: 8 })
      : pilotSeed({ me, now, myCharacters: 30, others: 250, poolCards: 2_000, runCards: 300, myLooking: ['growth-vault', 'timed-completion', 'progression-push', 'route-lab'] });
const mine = seed.looking.filter((l) => l.sub === me);
const inbox = seed.runCards
  .filter((r) => r.status === 'open' && mine.some((l) => l.runType === r.runType))
  .map((card) => ({ card, reason: `Fits your ${card.runType} card` }));

const held: Array<() => void> = [];
const later = <T>(value: T) => new Promise<{ ok: true; value: T }>((ok) => held.push(() => ok({ ok: true, value })));
const api = {
  listCharacters: () => later({ characters: seed.users[me]!.characters! }),
  listLookingCards: () => later({ mine, pool: seed.looking, mySub: me }),
  listRunCards: () => later({ runCards: seed.runCards, mySub: me, myApplications: {}, pendingByCard: {}, inbox }),
  cleanRunCount: () => later({ count: 3 }),
};
const groups = {
  api,
  flow: { consumeReturnIfAny: async () => {} },
  ready: () => true,
  confirm: async () => false,
} as unknown as GroupsServices;

// Live, so the run board shows every card it lists.
liveStatus.setConnected(true);
const root = document.getElementById('root')!;
if (size !== 'static') mount(GroupFinderPage, { target: root, props: { groups, signedIn: true, onSignIn: () => {} } });
flushSync();

const painted = () => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));

let start = 0;
let firstPainted = '';
/** Lets the four answers go at once and answers the time until the page is painted with them. */
async function answer(): Promise<number> {
  while (held.length < 4) await new Promise((ok) => setTimeout(ok, 5));
  start = performance.now();
  for (const go of held.splice(0)) go();
  await painted();
  const ms = performance.now() - start;
  firstPainted = root.innerHTML;
  return ms;
}

/** After `answer()`: the time from the answers until every run card is built and painted. */
async function whole(): Promise<number> {
  const runs = seed.runCards.length;
  while (document.querySelectorAll('.run-card').length < runs) await new Promise((ok) => requestAnimationFrame(ok));
  await painted();
  return performance.now() - start;
}

/** The page as plain markup (no components, no state) to the painted page. */
async function paintStatic(html: string): Promise<number> {
  const t0 = performance.now();
  root.innerHTML = html;
  await painted();
  return performance.now() - t0;
}

/** Runs a user action and answers how long until the page has redrawn and laid out for it. */
function timed(action: () => void): number {
  const start = performance.now();
  action();
  flushSync();
  void document.body.offsetHeight;
  return performance.now() - start;
}

Object.assign(window, { gfTest: { answer, whole, firstPainted: () => firstPainted, paintStatic, timed, sizes: { pool: seed.looking.length, runs: seed.runCards.length, inbox: inbox.length } } });
document.title = 'ready';
