// Mounts the run board over the Group Finder page state against the fake service named in the query:
// ?api=…&token=…  The page state is on `window.state` for the test to reload.
import { mount } from 'svelte';
import '../../src/app.css';
import { GroupFinderApi } from '../../src/lib/groups/api';
import { GroupFinderPageState } from '../../src/lib/groups/page.svelte';
import { GroupActivity, liveStatus } from '../../src/lib/groups/stores.svelte';
import { Backend } from '../../src/lib/online/conventions';
import RunBoardFixture from './RunBoardFixture.svelte';

const q = new URLSearchParams(location.search);
const backend = new Backend({ apiBase: q.get('api') ?? '', session: { configured: true, getAccessToken: async () => q.get('token') } });
const state = new GroupFinderPageState({
  api: new GroupFinderApi(backend),
  timers: { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
  chime: () => {},
  activity: new GroupActivity(),
  live: liveStatus,
  signedIn: () => true,
});
mount(RunBoardFixture, { target: document.getElementById('root')!, props: { state } });
void state.open();
Object.assign(window, { state });
