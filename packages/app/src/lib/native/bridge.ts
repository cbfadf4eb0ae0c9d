// The front end's one way to the native side. Outside the desktop shell every call is a no-op or answers a
// neutral value, so the same app runs as a plain web site. The command call itself is part of the page, so the
// first calls at start leave before the first render; the other page interfaces load on first use.
import { externalLinkTarget } from './links';
import { asBytes, invoke } from './shell/core';
import { shellInternals } from './shell/internals';
import type { OAuthCapture, RunCarvedPayload, Unsubscribe } from './types';

const events = () => import('./shell/event');
const dialog = () => import('./shell/dialog');
const opener = () => import('./shell/opener');
const notification = () => import('./shell/notification');

const noop: Unsubscribe = () => {};

/** True inside the desktop shell: the window carries the shell's injected bridge object. */
export function isDesktop(): boolean {
  return shellInternals() !== null;
}

function call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(cmd, args);
}

/** More would not fit the watching dialog; the native side finds a handful at most. */
export const LOG_DIR_CANDIDATES_MAX = 32;

export async function defaultLogDir(): Promise<string | null> {
  if (!isDesktop()) return null;
  const dir = await call('default_log_dir');
  return typeof dir === 'string' && dir !== '' ? dir : null;
}

/** The game's Logs folders found on this computer (Wine, Lutris and Proton prefixes); never rejects. */
export async function logDirCandidates(): Promise<string[]> {
  if (!isDesktop()) return [];
  try {
    const list = await call('log_dir_candidates');
    if (!Array.isArray(list)) return [];
    return list.filter((d): d is string => typeof d === 'string' && d !== '').slice(0, LOG_DIR_CANDIDATES_MAX);
  } catch {
    return [];
  }
}

/** Never rejects: a failure answers null. */
export async function defaultHistoryDir(): Promise<string | null> {
  if (!isDesktop()) return null;
  try {
    const dir = await call('default_history_dir');
    return typeof dir === 'string' && dir !== '' ? dir : null;
  } catch {
    return null;
  }
}

export async function allowHistoryDir(dir: string): Promise<void> {
  if (!isDesktop()) return;
  await call('allow_history_dir', { dir });
}

/** Never rejects: only an answer of exactly `true` counts. */
export async function isDebugBuild(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await call('is_debug_build')) === true;
  } catch {
    return false;
  }
}

export async function startWatching(dir: string): Promise<void> {
  if (!isDesktop()) return;
  await call('start_watching', { dir });
}

export async function stopWatching(): Promise<void> {
  if (!isDesktop()) return;
  await call('stop_watching');
}

export async function setLowResourceMode(enabled: boolean): Promise<void> {
  if (!isDesktop()) return;
  await call('set_low_resource_mode', { enabled });
}

export async function quitApp(): Promise<void> {
  if (!isDesktop()) return;
  await call('quit_app');
}

/** The carved run's raw bytes; the native side forgets the run once taken. */
export async function takeCarvedRun(id: number): Promise<Uint8Array> {
  return asBytes(await invoke('take_carved_run', { id }), 'take_carved_run');
}

/** The page copies a carved run this many bytes at a time, answering input in between. */
export const COPY_SLICE_BYTES = 2 * 1024 * 1024;

/** Lets the page's other tasks (input, paint) run before the next slice of work. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** A copy of `bytes` in a buffer of its own, made a slice per task. */
async function copyInSlices(bytes: Uint8Array): Promise<Uint8Array> {
  const out = new Uint8Array(bytes.byteLength);
  for (let at = 0; at < bytes.byteLength; at += COPY_SLICE_BYTES) {
    if (at > 0) await yieldToPage();
    out.set(bytes.subarray(at, at + COPY_SLICE_BYTES), at);
  }
  return out;
}

/**
 * The carved run's raw bytes in `copies` buffers of their own (each whole, so it can be handed over). The
 * answer arrives as one buffer, assembled by the browser; reading it piece by piece into the copies ran as one
 * long task once the pieces queued up (seconds for a long key on a busy machine), so the copies are made
 * here afterwards, a slice per task.
 */
export async function takeCarvedRunCopies(id: number, copies: number): Promise<Uint8Array[]> {
  const bytes = asBytes(await invoke('take_carved_run', { id }), 'take_carved_run');
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : await copyInSlices(bytes);
  const out = [whole];
  while (out.length < copies) {
    await yieldToPage();
    out.push(await copyInSlices(whole));
  }
  return out;
}

function textOrNull(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

/** Waits for the browser sign-in to redirect to the loopback capture. */
export async function oauthCapture(authorizeUrl: string): Promise<OAuthCapture> {
  const answer = await call('oauth_capture', { authorizeUrl });
  if (typeof answer !== 'object' || answer === null) throw 'unexpected answer to oauth_capture';
  const a = answer as Record<string, unknown>;
  return { code: textOrNull(a.code), state: textOrNull(a.state), error: textOrNull(a.error) };
}

async function subscribe(name: string, handler: (payload: unknown) => void): Promise<Unsubscribe> {
  if (!isDesktop()) return noop;
  const { listen } = await events();
  return listen(name, (e) => handler(e?.payload));
}

function isRunCarved(p: unknown): p is RunCarvedPayload {
  if (typeof p !== 'object' || p === null) return false;
  const id = (p as { id?: unknown }).id;
  return typeof id === 'number' && Number.isSafeInteger(id) && id >= 0;
}

/** A payload without a usable run id is dropped: nothing could be taken for it. */
export function onRunCarved(cb: (payload: RunCarvedPayload) => void): Promise<Unsubscribe> {
  return subscribe('run-carved', (p) => {
    if (isRunCarved(p)) cb(p);
  });
}

export function onBackfillComplete(cb: (count: number) => void): Promise<Unsubscribe> {
  return subscribe('backfill-complete', (p) => {
    const count = typeof p === 'object' && p !== null ? (p as { count?: unknown }).count : undefined;
    cb(typeof count === 'number' && Number.isFinite(count) && count > 0 ? count : 0);
  });
}

/** Whether the watched folder can be listed: `true` when it went missing, `false` once it is back. */
export function onWatchFolder(cb: (missing: boolean) => void): Promise<Unsubscribe> {
  return subscribe('watch-folder', (p) => {
    const missing = typeof p === 'object' && p !== null ? (p as { missing?: unknown }).missing : undefined;
    if (typeof missing === 'boolean') cb(missing);
  });
}

export function onWindowHidden(cb: () => void): Promise<Unsubscribe> {
  return subscribe('window-hidden', () => cb());
}

export function onWindowShown(cb: () => void): Promise<Unsubscribe> {
  return subscribe('window-shown', () => cb());
}

/** The system folder picker; answers the chosen folder, or null when cancelled or outside the shell. */
export async function pickLogFolder(defaultPath?: string | null): Promise<string | null> {
  if (!isDesktop()) return null;
  const { open } = await dialog();
  const options: { directory: boolean; multiple: boolean; defaultPath?: string } = { directory: true, multiple: false };
  if (defaultPath) options.defaultPath = defaultPath;
  const chosen = await open(options);
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

/** Opens a URL in the system browser; never rejects. */
export async function openExternal(url: string): Promise<void> {
  if (!isDesktop()) return;
  try {
    const { openUrl } = await opener();
    await openUrl(url);
  } catch (err) {
    console.warn('openExternal failed for', url, err);
  }
}

/**
 * Sends web links clicked inside the shell to the system browser instead of navigating the app's window.
 * Captures on the document so it decides before the page's own handlers and the shell's opener script.
 */
export function routeExternalLinks(doc: Document | undefined = typeof document === 'undefined' ? undefined : document): Unsubscribe {
  if (!isDesktop() || !doc) return noop;
  const onClick = (e: MouseEvent) => {
    const loc = doc.defaultView?.location;
    const url = externalLinkTarget(e, loc?.origin, doc.baseURI);
    if (url === null) return;
    e.preventDefault();
    void openExternal(url);
  };
  doc.addEventListener('click', onClick, true);
  return () => doc.removeEventListener('click', onClick, true);
}

/** Shows a desktop notification, asking for permission first when needed; every failure is swallowed. */
export async function notifyDesktop(title: string, body: string): Promise<void> {
  if (!isDesktop()) return;
  try {
    const n = await notification();
    let permitted = await n.isPermissionGranted();
    if (!permitted) permitted = (await n.requestPermission()) === 'granted';
    if (permitted) await n.sendNotification({ title, body });
  } catch {
    // A missing notification service must not disturb the run intake.
  }
}

export const NativeBridge = {
  isDesktop,
  defaultLogDir,
  logDirCandidates,
  defaultHistoryDir,
  allowHistoryDir,
  isDebugBuild,
  startWatching,
  stopWatching,
  setLowResourceMode,
  quitApp,
  takeCarvedRun,
  takeCarvedRunCopies,
  oauthCapture,
  onRunCarved,
  onBackfillComplete,
  onWatchFolder,
  onWindowHidden,
  onWindowShown,
  pickLogFolder,
  openExternal,
  routeExternalLinks,
  notifyDesktop,
} as const;
