// Drives the test-hook desktop program under Xvfb from a browser test: starts it with a private set of
// XDG folders and a control socket, evaluates scripts in its page and takes screenshots.
import { spawn, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { join } from 'node:path';
import { REPO_ROOT } from './harness';
import { holdSignInPort } from './port-lock';

export const ONLINE_APP = join(REPO_ROOT, 'build', 'test', 'src', 'quellmir_e2e_online_app');

/** Why the desktop program cannot be driven here, or null when it can. */
export function desktopSkipReason(program = ONLINE_APP): string | null {
  if (!existsSync(program)) return `${program} is not built (make test builds it)`;
  for (const tool of ['/usr/bin/xvfb-run', '/usr/bin/dbus-run-session', '/usr/bin/python3', '/usr/bin/flock']) {
    if (!existsSync(tool)) return `${tool} is missing`;
  }
  return null;
}

export class DesktopApp {
  private proc: ChildProcess | null = null;
  private sock: Socket | null = null;
  private buffered = '';
  private waiting: Array<(line: string) => void> = [];
  private releasePort: (() => Promise<void>) | null = null;

  constructor(
    readonly root: string,
    private readonly env: Record<string, string>,
    private readonly program = ONLINE_APP,
  ) {}

  get controlPath(): string {
    return join(this.root, 'control.sock');
  }

  /** The program's own output (its page's console too), kept so a failed wait can say what happened. */
  get logPath(): string {
    return join(this.root, 'program.log');
  }

  /** The last lines of the program's output. */
  logTail(lines = 30): string {
    if (!existsSync(this.logPath)) return '';
    return readFileSync(this.logPath, 'utf8').split('\n').slice(-lines).join('\n');
  }

  /** A program given an identity provider may sign in, and so listen on the shared sign-in port. */
  private get signsIn(): boolean {
    try {
      return !!JSON.parse(this.env.QUELLMIR_TEST_DEPLOYMENT ?? '{}')?.IDENTITY_PROVIDER_BASE;
    } catch {
      return false;
    }
  }

  async start(): Promise<void> {
    if (this.signsIn && !this.releasePort) this.releasePort = await holdSignInPort({ waitMs: 100_000 });
    for (const d of ['data', 'cache', 'config']) mkdirSync(join(this.root, d), { recursive: true });
    const log = openSync(this.logPath, 'a');
    this.proc = spawn('/usr/bin/xvfb-run', ['-a', '-s', '-screen 0 1400x900x24', '/usr/bin/dbus-run-session', '--', this.program], {
      env: {
        ...process.env,
        XDG_DATA_HOME: join(this.root, 'data'),
        XDG_CACHE_HOME: join(this.root, 'cache'),
        XDG_CONFIG_HOME: join(this.root, 'config'),
        QUELLMIR_TEST_CONTROL: this.controlPath,
        ASAN_OPTIONS: 'detect_leaks=0:detect_odr_violation=0',
        ...this.env,
      },
      stdio: ['ignore', log, log],
      detached: true,
    });
    closeSync(log);
    const deadline = Date.now() + 90_000;
    while (Date.now() < deadline) {
      if (this.proc.exitCode !== null) throw new Error(`the program exited early with ${this.proc.exitCode}`);
      try {
        this.sock = await new Promise<Socket>((ok, fail) => {
          const s = connect(this.controlPath, () => ok(s));
          s.once('error', fail);
        });
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 200));
      }
    }
    if (!this.sock) throw new Error('the control socket never appeared');
    this.sock.setEncoding('utf8');
    this.sock.on('data', (chunk: string) => {
      this.buffered += chunk;
      let nl: number;
      while ((nl = this.buffered.indexOf('\n')) >= 0) {
        const line = this.buffered.slice(0, nl);
        this.buffered = this.buffered.slice(nl + 1);
        this.waiting.shift()?.(line);
      }
    });
  }

  private op(req: Record<string, unknown>): Promise<Record<string, unknown>> {
    return new Promise((ok) => {
      this.waiting.push((line) => ok(JSON.parse(line)));
      this.sock!.write(JSON.stringify(req) + '\n');
    });
  }

  /** Runs `script` as the body of an async function in the page; answers its JSON value. */
  async eval<T = unknown>(script: string): Promise<T> {
    const r = await this.op({ op: 'eval', script });
    if (!r.ok) throw new Error(`eval failed: ${String(r.error)}`);
    return JSON.parse(String(r.value)) as T;
  }

  async waitFor<T>(script: string, timeoutMs = 60_000): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last: unknown = null;
    while (Date.now() < deadline) {
      try {
        last = await this.eval<T>(script);
        if (last) return last as T;
      } catch (e) {
        last = String(e);
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`timed out waiting for ${script}: ${JSON.stringify(last)}\nthe program's last output:\n${this.logTail()}`);
  }

  async screenshot(path: string): Promise<void> {
    await this.op({ op: 'screenshot', path });
  }

  /** Closes a window as its close button would: the main window hides to the tray. */
  async closeWindow(label = 'main'): Promise<void> {
    await this.op({ op: 'close', label });
  }

  /** Asks the program to exit and waits; kills the whole group when it does not. */
  async stop(): Promise<void> {
    const proc = this.proc;
    if (!proc) return this.letGoOfPort();
    const exited = new Promise<void>((ok) => (proc.exitCode !== null ? ok() : proc.once('exit', () => ok())));
    try {
      await Promise.race([this.op({ op: 'exit', code: 0 }), new Promise((r) => setTimeout(r, 5000))]);
    } catch {
      // the socket may already be gone
    }
    this.sock?.destroy();
    const timer = setTimeout(() => {
      try {
        process.kill(-proc.pid!, 'SIGKILL');
      } catch {
        // already gone
      }
    }, 15_000);
    await exited;
    clearTimeout(timer);
    // xvfb-run leaves its server to its own trap; make sure nothing of this start stays behind.
    try {
      process.kill(-proc.pid!, 'SIGTERM');
    } catch {
      // already gone
    }
    this.proc = null;
    this.sock = null;
    await this.letGoOfPort();
  }

  private async letGoOfPort(): Promise<void> {
    const release = this.releasePort;
    this.releasePort = null;
    await release?.();
  }
}

/**
 * Makes a script the desktop's handler for http and https links, as a browser: it fetches the
 * authorization URL, reads the provider's redirect and requests it from the loopback capture (trying
 * 127.0.0.1 when localhost answers on ::1 first). Each opened URL is appended to the answer file.
 */
export function installBrowserStandIn(root: string): { opened: string; delayFile: string } {
  const apps = join(root, 'data', 'applications');
  const config = join(root, 'config');
  mkdirSync(apps, { recursive: true });
  mkdirSync(config, { recursive: true });
  const opened = join(root, 'opened.txt');
  const delayFile = join(root, 'browser-delay');
  const script = join(root, 'browser.py');
  writeFileSync(
    script,
    `#!/usr/bin/python3
import http.client, os, sys, time, urllib.error, urllib.parse, urllib.request
url = sys.argv[1]
with open(${JSON.stringify(opened)}, "a") as f:
    f.write(url + "\\n")
try:
    time.sleep(float(open(${JSON.stringify(delayFile)}).read().strip() or 0))
except (OSError, ValueError):
    pass
class Stop(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *a, **k):
        return None
location = None
try:
    urllib.request.build_opener(Stop).open(url, timeout=10).read()
except urllib.error.HTTPError as e:
    location = e.headers.get("Location")
if location:
    u = urllib.parse.urlsplit(location)
    target = u.path + ("?" + u.query if u.query else "")
    for host in (u.hostname, "127.0.0.1"):
        try:
            c = http.client.HTTPConnection(host, u.port, timeout=10)
            c.request("GET", target, headers={"Host": u.netloc})
            c.getresponse().read()
            break
        except OSError:
            continue
`,
  );
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, 'quellmir-browser-standin.desktop'),
    `[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=quellmir-browser-standin.desktop\nx-scheme-handler/https=quellmir-browser-standin.desktop\n',
  );
  return { opened, delayFile };
}
