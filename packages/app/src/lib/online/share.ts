// Cloud backup and sharing of runs kept in the local history. A plain share backs the run up (report and
// log) and asks for a share code; an anonymized share uploads only the log with every player's name
// replaced by a role alias. The shared-run fetch downloads a run back for the shared-replay page.
import type { RosterEntry } from '../analysis/roster/roster';
import type { HistoryMeta, RunHistoryStore } from '../history/types';
import { PUBLIC_SITE_BASE } from '../config/deployment';
import { roleAliases } from '../specicons/aliases';
import {
  ANSWER_CAPS,
  Backend,
  GATE_TEXT,
  OnlineError,
  attempt,
  errorText,
  expectDescriptor,
  expectRecord,
  expectString,
  isPathId,
  isTransient,
  pathSegment,
  trimBase,
  type BackendOptions,
  type Failure,
} from './conventions';

/** The history entry's meta plus its start, passed through unchanged. */
export type ShareMeta = HistoryMeta & { startedAtMs: number };

export interface ShareResult {
  code: string;
  url: string;
}

export interface SharedRun {
  code: string;
  meta: unknown;
  createdAt: unknown;
  visibility: unknown;
  discussion: boolean;
  anonymized: boolean;
  locked: boolean;
  viewerIsOwner: boolean;
  reportGz: Uint8Array | null;
  logGz: Uint8Array;
}

export interface ShareOptions {
  anonymize?: boolean;
  discussion?: boolean;
  roster?: ReadonlyArray<Pick<RosterEntry, 'guid' | 'name' | 'role'>>;
}

export const NOT_IN_HISTORY = 'run not found in local history';
export const NO_ROSTER = 'cannot anonymize this run — re-open it once, then share';
export const NEEDS_AUTH = 'Sign in to view this shared run.';
export const REVOKED = 'this replay link is invalid or was revoked';

/**
 * Bounds on a shared run a viewer takes in: a whole Mythic+ key is a few MB of gzip and some tens of MB of
 * text, so these stay far above any real run while a hostile share cannot fill the viewer's memory.
 */
export const SHARED_DOWNLOAD_MAX_BYTES = 64 * 2 ** 20;
export const SHARED_LOG_MAX_BYTES = 512 * 2 ** 20;
export const SHARED_TOO_LARGE = 'the shared run is too large to open (over 64 MB to download)';

const PLAYER = [0x50, 0x6c, 0x61, 0x79, 0x65, 0x72]; // "Player"
const DASH = 0x2d;
const COMMA = 0x2c;
const QUOTE = 0x22;
const LF = 0x0a;
const CR = 0x0d;

function isGuidByte(b: number): boolean {
  return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x46) || (b >= 0x61 && b <= 0x66) || b === DASH;
}

/** Start of the `Player-…` GUID written right before `,"` at `quote`, or -1. */
function playerGuidBefore(b: Uint8Array, quote: number): number {
  if (quote < 1 || b[quote - 1] !== COMMA) return -1;
  let i = quote - 2;
  while (i >= 0 && isGuidByte(b[i])) i--;
  // The GUID part must start with "-" right after "Player" and hold more than that dash.
  if (b[i + 1] !== DASH || i + 2 > quote - 2) return -1;
  const start = i - PLAYER.length + 1;
  if (start < 0) return -1;
  for (let k = 0; k < PLAYER.length; k++) if (b[start + k] !== PLAYER[k]) return -1;
  return start;
}

/**
 * Walks the quoted fields of a log, one line's quotes paired at a time: a quote left open at a line's
 * end (a cut line) never pairs with one on the next line.
 */
function* quotedFields(b: Uint8Array): Generator<[open: number, close: number]> {
  let at = b.indexOf(QUOTE);
  while (at >= 0) {
    const close = b.indexOf(QUOTE, at + 1);
    if (close < 0) return;
    let k = at + 1;
    while (k < close && b[k] !== LF && b[k] !== CR) k++;
    if (k < close) {
      at = b.indexOf(QUOTE, k);
      continue;
    }
    yield [at, close];
    at = b.indexOf(QUOTE, close + 1);
  }
}

const decoder = new TextDecoder();

/**
 * Every player of a log gets an alias: the roster's where its GUID has one, else a stable "Player N" in the
 * order players first appear (numbered after any the roster gave out).
 */
export function playerAliases(bytes: Uint8Array, rosterByGuid: ReadonlyMap<string, string>): { byGuid: Map<string, string>; byName: Map<string, string> } {
  const byGuid = new Map(rosterByGuid);
  const byName = new Map<string, string>();
  let n = 0;
  for (const alias of rosterByGuid.values()) {
    const m = /^Player (\d+)$/.exec(alias);
    if (m) n = Math.max(n, Number(m[1]));
  }
  for (const [open, close] of quotedFields(bytes)) {
    const start = playerGuidBefore(bytes, open);
    if (start < 0) continue;
    const guid = decoder.decode(bytes.subarray(start, open - 1));
    let alias = byGuid.get(guid);
    if (alias === undefined) byGuid.set(guid, (alias = `Player ${++n}`));
    const name = decoder.decode(bytes.subarray(open + 1, close));
    if (name !== '' && !byName.has(name)) byName.set(name, alias);
  }
  return { byGuid, byName };
}

interface NameBytes {
  name: Uint8Array;
  /** Where the name's first "-" is. */
  dash: number;
  alias: Uint8Array;
}

/** Finds, one after the other, every player name in the log and the alias that replaces it. */
class AliasedNames {
  /** Where the current name starts and ends (its closing quote, or the end of the name inside a field). */
  nameStart = 0;
  close = 0;
  alias: Uint8Array = new Uint8Array(0);
  private readonly byLength = new Map<number, Array<{ guid: Uint8Array; alias: Uint8Array }>>();
  /** Full names ("Name-Realm") as other fields may carry them. */
  private readonly names: NameBytes[] = [];
  private readonly fields: Generator<[number, number]>;
  /** The field being searched for names that are not right after a GUID, and how far. */
  private field: [number, number] | null = null;
  private inField = 0;

  constructor(
    private readonly bytes: Uint8Array,
    rosterByGuid: ReadonlyMap<string, string>,
  ) {
    const { byGuid, byName } = playerAliases(bytes, rosterByGuid);
    // GUIDs compared as bytes (no string per match), grouped by length.
    const encoder = new TextEncoder();
    const clean = (alias: string) => encoder.encode(alias.replace(/"/g, ''));
    for (const [guid, alias] of byGuid) {
      const g = encoder.encode(guid);
      const list = this.byLength.get(g.length) ?? [];
      list.push({ guid: g, alias: clean(alias) });
      this.byLength.set(g.length, list);
    }
    for (const [name, alias] of byName) {
      const bytesOf = encoder.encode(name);
      const dash = bytesOf.indexOf(DASH);
      // A bare name could be any word; only the written "Name-Realm" form is looked for elsewhere.
      if (dash > 0 && dash < bytesOf.length - 1) this.names.push({ name: bytesOf, dash, alias: clean(alias) });
    }
    this.fields = byGuid.size === 0 ? (function* () {})() : quotedFields(bytes);
  }

  private aliasOf(from: number, to: number): Uint8Array | null {
    const b = this.bytes;
    for (const { guid, alias } of this.byLength.get(to - from) ?? []) {
      let k = 0;
      while (k < guid.length && b[from + k] === guid[k]) k++;
      if (k === guid.length) return alias;
    }
    return null;
  }

  /** The next full player name inside the current field, from `inField` on. */
  private nameInField(): boolean {
    const b = this.bytes;
    const [, close] = this.field!;
    let dash = b.indexOf(DASH, this.inField);
    while (dash >= 0 && dash < close) {
      for (const n of this.names) {
        const start = dash - n.dash;
        if (start < this.inField || start + n.name.length > close) continue;
        let k = 0;
        while (k < n.name.length && b[start + k] === n.name[k]) k++;
        if (k === n.name.length) {
          this.nameStart = start;
          this.close = start + n.name.length;
          this.alias = n.alias;
          this.inField = this.close;
          return true;
        }
      }
      dash = b.indexOf(DASH, dash + 1);
    }
    this.field = null;
    return false;
  }

  /** Moves to the next name; false when there is none left. */
  next(): boolean {
    if (this.field && this.nameInField()) return true;
    // Stepped by hand: leaving a for-of would close the generator.
    for (let step = this.fields.next(); !step.done; step = this.fields.next()) {
      const [open, close] = step.value;
      const start = playerGuidBefore(this.bytes, open);
      if (start >= 0) {
        const alias = this.aliasOf(start, open - 1);
        if (alias) {
          this.nameStart = open + 1;
          this.close = close;
          this.alias = alias;
          return true;
        }
      }
      if (this.names.length === 0 || close - open - 1 < 3) continue;
      this.field = [open, close];
      this.inField = open + 1;
      if (this.nameInField()) return true;
    }
    return false;
  }
}

/**
 * Every player's name in the log gets an alias: the quoted name after each `Player-…` GUID (the roster's
 * alias for its GUID, else a stable "Player N"), and that player's "Name-Realm" wherever another quoted
 * field carries it. GUIDs and everything else stay. Works on the bytes, so a large log is never decoded
 * whole; the matches are kept as three numbers each and the output is written once into one buffer.
 */
export function anonymizeLog(bytes: Uint8Array, aliasByGuid: ReadonlyMap<string, string>): Uint8Array {
  const names = new AliasedNames(bytes, aliasByGuid);
  const aliases: Uint8Array[] = [];
  const aliasIndex = new Map<Uint8Array, number>();
  let found = new Int32Array(3 * 1024);
  let count = 0;
  let size = bytes.length;
  while (names.next()) {
    if (3 * count === found.length) {
      const grown = new Int32Array(found.length * 2);
      grown.set(found);
      found = grown;
    }
    let index = aliasIndex.get(names.alias);
    if (index === undefined) aliasIndex.set(names.alias, (index = aliases.push(names.alias) - 1));
    found[3 * count] = names.nameStart;
    found[3 * count + 1] = names.close;
    found[3 * count + 2] = index;
    size += names.alias.length - (names.close - names.nameStart);
    count++;
  }
  if (count === 0) return bytes;
  const out = new Uint8Array(size);
  let w = 0;
  let copied = 0;
  for (let i = 0; i < count; i++) {
    const start = found[3 * i];
    out.set(bytes.subarray(copied, start), w);
    w += start - copied;
    const alias = aliases[found[3 * i + 2]];
    out.set(alias, w);
    w += alias.length;
    copied = found[3 * i + 1];
  }
  out.set(bytes.subarray(copied), w);
  return out;
}

/**
 * The same bytes as `anonymizeLog`, handed out in fresh pieces of about `pieceSize` bytes, so a caller
 * can stream them into a compressor without the whole anonymized log existing at once.
 */
export function* anonymizeLogPieces(bytes: Uint8Array, aliasByGuid: ReadonlyMap<string, string>, pieceSize = 1 << 20): Generator<Uint8Array> {
  const size = Math.max(1, pieceSize);
  const names = new AliasedNames(bytes, aliasByGuid);
  let piece = new Uint8Array(size);
  let w = 0;
  // Copies what fits of `from` (from `r` on) into the piece; answers how far it got.
  const fill = (from: Uint8Array, r: number): number => {
    const n = Math.min(size - w, from.length - r);
    piece.set(from.subarray(r, r + n), w);
    w += n;
    return r + n;
  };
  let copied = 0;
  let more = true;
  while (more) {
    more = names.next();
    const segments = more ? [bytes.subarray(copied, names.nameStart), names.alias] : [bytes.subarray(copied)];
    for (const segment of segments) {
      let r = 0;
      while (r < segment.length) {
        r = fill(segment, r);
        if (w === size) {
          yield piece;
          piece = new Uint8Array(size);
          w = 0;
        }
      }
    }
    if (more) copied = names.close;
  }
  if (w > 0) yield piece.subarray(0, w);
}

/** The history store's reads and the gzip pair, as sharing uses them. */
export interface ShareHistory {
  store: Pick<RunHistoryStore, 'loadRunLog' | 'loadRunReport' | 'loadRunReportGz'>;
  gzipBytes(bytes: Uint8Array): Promise<Uint8Array>;
  gzipPieces(pieces: Iterable<Uint8Array>): Promise<Uint8Array>;
  gunzipBytes(bytes: Uint8Array): Promise<Uint8Array>;
}

export interface ShareClientOptions extends BackendOptions {
  history?: ShareHistory | null;
  /** Defaults to the deployment's `PUBLIC_SITE_BASE`. */
  publicSiteBase?: string;
}

/** A share code as a link carries it (letters, digits, "_" and "-"); anything else is refused. */
function shareCode(v: unknown): string {
  const code = expectString(v, 'share code');
  if (!/^[A-Za-z0-9_-]{1,128}$/.test(code)) throw new OnlineError('unexpected answer: the share code is not one a link can carry');
  return code;
}

export class CloudBackupClient {
  protected readonly backend: Backend;
  constructor(options: BackendOptions = {}) {
    this.backend = new Backend(options);
  }

  /** Configured (API and sign-in) and so offered; the bearer is checked per request. */
  get configured(): boolean {
    return this.backend.gate('account') === null;
  }

  async backupRun(hash: string, meta: ShareMeta, reportGz: Uint8Array, logGz: Uint8Array): Promise<{ ok: true; value: { pruned: unknown } } | Failure> {
    return attempt(async () => {
      const gate = this.backend.gate('account', GATE_TEXT.cloudBackup);
      if (gate) return { ok: false, error: gate };
      const body = expectRecord(
        await this.backend.json('POST', `/api/runs/${pathSegment(hash, 'run hash')}`, {
          bearer: true,
          json: { meta: { ...meta, reportGzSize: reportGz.length, logGzSize: logGz.length } },
        }),
        'backup answer',
      );
      const upload = expectDescriptor(body.upload, 'upload', ['report', 'log']);
      await this.backend.upload(upload.mode, upload.report, reportGz, (s) => `upload report → ${s}`);
      await this.backend.upload(upload.mode, upload.log, logGz, (s) => `upload log → ${s}`);
      return { ok: true as const, value: { pruned: body.pruned } };
    });
  }
}

export class ShareClient extends CloudBackupClient {
  private readonly history: ShareHistory | null;
  private readonly siteBase: string;

  constructor(options: ShareClientOptions = {}) {
    super(options);
    this.history = options.history ?? null;
    this.siteBase = trimBase(options.publicSiteBase ?? PUBLIC_SITE_BASE);
  }

  private result(code: string): ShareResult {
    return { code, url: `${this.siteBase}/r/${code}` };
  }

  private async shareRequest(hash: string, body: unknown): Promise<Record<string, unknown>> {
    return expectRecord(
      await this.backend.json('POST', `/api/runs/${pathSegment(hash, 'run hash')}/share`, { bearer: true, json: body }, (s) => `share ${s}`),
      'share answer',
    );
  }

  async shareRun(hash: string, meta: ShareMeta, options: ShareOptions = {}): Promise<{ ok: true; value: ShareResult } | Failure> {
    return attempt(async () => {
      const gate = this.backend.gate('account', GATE_TEXT.sharing);
      if (gate) return { ok: false, error: gate };
      const history = this.history;
      if (!history) return { ok: false, error: NOT_IN_HISTORY };

      if (options.anonymize) {
        const roster = options.roster ?? (await history.store.loadRunReport(hash))?.roster;
        if (!roster || roster.length === 0) return { ok: false, error: NO_ROSTER };
        const logGz = await history.store.loadRunLog(hash);
        if (!logGz) return { ok: false, error: NOT_IN_HISTORY };
        const aliases = roleAliases(roster).byGuid;
        const anonymized = await history.gzipPieces(anonymizeLogPieces(await history.gunzipBytes(logGz), aliases));
        const body = await this.shareRequest(hash, { meta, anonymize: true, discussion: options.discussion ?? true });
        const code = shareCode(body.code);
        const upload = expectDescriptor(body.upload, 'upload', ['log']);
        await this.backend.upload(upload.mode, upload.log, anonymized, (s) => `upload log → ${s}`);
        return { ok: true as const, value: this.result(code) };
      }

      const logGz = await history.store.loadRunLog(hash);
      if (!logGz) return { ok: false, error: NOT_IN_HISTORY };
      const reportGz = (await history.store.loadRunReportGz(hash)) ?? (await history.gzipBytes(new TextEncoder().encode('{}')));
      const backup = await this.backupRun(hash, meta, reportGz, logGz);
      if (!backup.ok) return { ok: false, error: `backup failed: ${backup.error}` };
      const body = await this.shareRequest(hash, { meta });
      return { ok: true as const, value: this.result(shareCode(body.code)) };
    });
  }

  /** Downloads a shared run; a token, when given, goes to the API and to "direct" downloads only. */
  /**
   * Downloads a shared run; a token, when given, goes to the API and to "direct" downloads only. A failure a
   * later try may not meet (a timeout, a stall, a lost connection, the service's own error) carries `retry`.
   */
  async fetchSharedRun(code: string, token?: string | null): Promise<{ ok: true; value: SharedRun } | Failure<{ needsAuth?: boolean; retry?: boolean }>> {
    try {
      return await this.#fetchSharedRun(code, token);
    } catch (err) {
      return { ok: false, error: errorText(err), ...(isTransient(err) ? { retry: true } : {}) };
    }
  }

  async #fetchSharedRun(code: string, token?: string | null): Promise<{ ok: true; value: SharedRun } | Failure<{ needsAuth?: boolean; retry?: boolean }>> {
    const gate = this.backend.gate('backend');
    if (gate) return { ok: false, error: gate };
    if (!isPathId(code)) return { ok: false, error: REVOKED };
    const path = `/api/shares/${encodeURIComponent(code)}`;
    const answer = await this.backend.request('GET', path, token ? { headers: { Authorization: `Bearer ${token}` } } : {});
    if (!answer.ok) void answer.body?.cancel().catch(() => {});
    if (answer.status === 401) return { ok: false, error: NEEDS_AUTH, needsAuth: true };
    if (answer.status === 404) return { ok: false, error: REVOKED };
    if (!answer.ok) return { ok: false, error: `share ${answer.status}`, ...(answer.status >= 500 ? { retry: true } : {}) };
    const parsed = await this.backend.readJson(answer, 'the shared run', ANSWER_CAPS.sharedRun);
    const body = expectRecord(parsed, 'shared run');
    const download = expectRecord(body.download, 'download');
    const mode = download.mode;
    const known = token ?? null;
    const limit = { maxBytes: SHARED_DOWNLOAD_MAX_BYTES, tooLarge: SHARED_TOO_LARGE };
    const logGz = await this.backend.download(mode, expectString(download.log, 'download.log'), (s) => `download → ${s}`, known, limit);
    let reportGz: Uint8Array | null = null;
    if (typeof download.report === 'string' && download.report) {
      try {
        reportGz = await this.backend.download(mode, download.report, (s) => `download → ${s}`, known, limit);
      } catch {
        reportGz = null;
      }
    }
    const flag = (v: unknown) => v === true;
    const value: SharedRun = {
      code,
      meta: body.meta,
      createdAt: body.createdAt,
      visibility: body.visibility,
      discussion: flag(body.discussion),
      anonymized: flag(body.anonymized),
      locked: flag(body.locked),
      viewerIsOwner: flag(body.viewerIsOwner),
      reportGz,
      logGz,
    };
    return { ok: true as const, value };
  }
}
