// Page entry: a share link opens the shared-replay page, everything else the app.
import { mount } from 'svelte';
import App from '../../App.svelte';
import SharedReplayPage from '../shared-replay/SharedReplayPage.svelte';
import { sharedReplayCode } from './entry';

export function mountEntry(target: HTMLElement, path: string): void {
  const code = sharedReplayCode(path);
  if (code !== null) mount(SharedReplayPage, { target, props: { code } });
  else mount(App, { target });
}
