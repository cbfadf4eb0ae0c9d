// Telling the user about something while the page is not in front: the desktop notice inside the shell,
// the browser's notifications outside it. Every failure is silent.
import { isDesktop, notifyDesktop } from '../native/bridge';

interface BrowserNotifications {
  readonly permission: string;
  requestPermission(): Promise<string>;
  new (title: string, options: { body: string }): unknown;
}

export interface NotifyEnv {
  desktop: boolean;
  /** The shell escapes the body for the notification service's markup. */
  notifyDesktop(title: string, body: string): Promise<void>;
  /** The browser's facility, or null when it has none. */
  browser(): BrowserNotifications | null;
}

export interface Notifier {
  notifyUser(title: string, body: string): void;
  /** Outside the shell: asks for permission at once while it is still undecided. */
  askEarly(): void;
}

export function makeNotifier(env: NotifyEnv): Notifier {
  let asking: Promise<string> | null = null;
  const ask = (n: BrowserNotifications): Promise<string> => {
    // Asked once: later calls wait on the same answer.
    asking ??= Promise.resolve()
      .then(() => n.requestPermission())
      .catch(() => 'denied');
    return asking;
  };
  const show = (n: BrowserNotifications, title: string, body: string) => {
    try {
      new n(title, { body });
    } catch {
      // a browser that refuses to show it
    }
  };
  return {
    notifyUser(title, body) {
      try {
        if (env.desktop) {
          void env.notifyDesktop(title, body).catch(() => undefined);
          return;
        }
        const n = env.browser();
        if (!n) return;
        if (n.permission === 'granted') show(n, title, body);
        else if (n.permission === 'default') void ask(n).then((answer) => answer === 'granted' && show(n, title, body));
      } catch {
        // notification failures are silent
      }
    },
    askEarly() {
      try {
        if (env.desktop) return;
        const n = env.browser();
        if (n && n.permission === 'default') void ask(n);
      } catch {
        // silent
      }
    },
  };
}

export function pageNotifier(): Notifier {
  return makeNotifier({
    desktop: isDesktop(),
    notifyDesktop,
    browser: () => ((globalThis as { Notification?: BrowserNotifications }).Notification ?? null),
  });
}
