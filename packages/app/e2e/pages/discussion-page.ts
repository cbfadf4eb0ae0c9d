// Mounts the discussion thread against the fake service named in the query: ?api=…&token=…&sub=…&code=…&owner=1.
import { mount } from 'svelte';
import '../../src/app.css';
import { ReplayDockState } from '../../src/lib/views/replay/replay-dock.svelte';
import { CommentsClient } from '../../src/lib/online/comments';
import DiscussionThread from '../../src/lib/shared-replay/DiscussionThread.svelte';

const q = new URLSearchParams(location.search);
const controller = new ReplayDockState();
controller.leadInSeconds = 0;
const client = new CommentsClient({
  apiBase: q.get('api') ?? '',
  session: { configured: true, getAccessToken: async () => q.get('token') },
});
const thread = mount(DiscussionThread, {
  target: document.getElementById('root')!,
  props: {
    code: q.get('code') ?? '',
    controller,
    runFirstMs: 1_000_000,
    isOwner: q.get('owner') === '1',
    client,
    viewerSub: () => q.get('sub'),
  },
}) as { addMoment(ms: number): void };

Object.assign(window, { controller, thread });
