// The online components on a page of their own, against the fake service named in the page's query
// (`?fake=<url>`): the account menu over a real web sign-in session, and the bug-report dialog.
import { mount, unmount } from 'svelte';
import '../../../src/app.css';
import AccountMenu from '../../../src/lib/online/AccountMenu.svelte';
import BugReportDialog from '../../../src/lib/online/BugReportDialog.svelte';
import ReportBugButton from '../../../src/lib/online/ReportBugButton.svelte';
import SharingHint from '../../../src/lib/online/SharingHint.svelte';
import { AuthSession } from '../../../src/lib/online/auth.svelte';
import { BugReportClient } from '../../../src/lib/online/bug-report';

// The provider redirects back to the bare origin, so the page keeps its settings for the tab.
const query = new URL(location.href).searchParams;
if (query.has('fake')) sessionStorage.setItem('online-page', JSON.stringify({ fake: query.get('fake'), client: query.get('client') }));
const given = JSON.parse(sessionStorage.getItem('online-page') ?? '{}') as { fake?: string; client?: string };
const fake = given.fake ?? '';
const clientId = given.client ?? '';
const bar = document.getElementById('bar')!;
const root = document.getElementById('root')!;
const mounted: Array<Record<string, unknown>> = [];

const session = new AuthSession({ identityProviderBase: fake, clientId });
const calls: string[] = [];
const settings = $state({ shareStats: false, madeChoice: false, markChoiceMade: () => (settings.madeChoice = true) });
const aliases = $state({ enabled: false, toggle: () => (aliases.enabled = !aliases.enabled) });
let dialogOpen = $state(false);

function clear() {
  for (const m of mounted.splice(0)) unmount(m);
  bar.replaceChildren();
  root.replaceChildren();
}

const online = {
  calls,
  session,
  async start(opts: { hasReport?: boolean; desktop?: boolean; configured?: boolean } = {}) {
    clear();
    const s = opts.configured === false ? new AuthSession({ identityProviderBase: '', clientId }) : session;
    await s.init();
    const wrap = document.createElement('div');
    wrap.style.position = 'relative';
    bar.append(wrap);
    mounted.push(
      mount(ReportBugButton, { target: bar, props: { onOpen: () => (dialogOpen = true) } }),
      mount(AccountMenu, {
        target: wrap,
        props: {
          hasReport: opts.hasReport ?? false,
          session: s,
          settings,
          aliases,
          desktop: opts.desktop ?? false,
          onOpenSettings: () => calls.push('settings'),
          onQuit: () => calls.push('quit'),
        },
      }),
      mount(SharingHint, { target: wrap, props: { hasReport: opts.hasReport ?? false, settings } }),
      mount(BugReportDialog, {
        target: root,
        props: {
          get open() {
            return dialogOpen;
          },
          set open(v: boolean) {
            dialogOpen = v;
          },
          context: { appUrl: location.href, viewport: `${innerWidth}×${innerHeight}`, tab: 'overview', appVersion: 'test' },
          client: new BugReportClient({ apiBase: fake }),
        },
      }),
    );
  },
  state: () => ({ status: session.status, user: session.user, failure: session.failure, aliases: aliases.enabled, madeChoice: settings.madeChoice }),
};

(window as unknown as { online: typeof online }).online = online;
document.title = 'ready';
