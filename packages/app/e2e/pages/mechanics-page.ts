// The mechanics library and the details overlay over a card fixture (?scope=…&cards=…), for the browser test.
import { flushSync, mount } from 'svelte';
import '../../src/app.css';
import MechanicsFixture from './MechanicsFixture.svelte';
import { mechanicDetails } from '../../src/lib/mechanics-cards/details.svelte';
import { FIXTURE_RAID_SOURCE, FIXTURE_SOURCE, generatedCards } from '../../src/lib/mechanics-cards/testing';
import { buildCardStore } from '../../src/lib/mechanics-cards/store';
import { timed } from './timed';

/** Ms from `since` to the frame after the library shows `n` tiles. */
function untilTiles(n: number, since: number): Promise<number> {
  return new Promise((done) => {
    const look = () => {
      if (document.querySelectorAll('.tile').length >= n) requestAnimationFrame(() => setTimeout(() => done(performance.now() - since), 0));
      else requestAnimationFrame(look);
    };
    look();
  });
}

const params = new URLSearchParams(location.search);
const which = params.get('cards');
const source = which === 'raid' ? FIXTURE_RAID_SOURCE : which === 'generated' ? generatedCards(Number(params.get('n') ?? 200)) : FIXTURE_SOURCE;
const store = buildCardStore(source);
const target = document.getElementById('root')!;
const t0 = performance.now();
mount(MechanicsFixture, { target, props: { store, scope: params.get('scope') ?? 'all' } });
flushSync();
void document.body.offsetHeight; // count the layout too
const mountMs = performance.now() - t0;

Object.assign(window, { mechanicsTest: { open: (id: number) => mechanicDetails.open(id), mountMs, t0, timed, untilTiles } });
document.title = 'ready';
