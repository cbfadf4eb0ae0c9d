// Cloud backup and sharing of runs kept in the local history. A plain share backs the run up (report and
// log) and asks for a share code; an anonymized share uploads only the log with every player's name
// replaced by a role alias. The shared-run fetch downloads a run back for the shared-replay page.
import type { RosterEntry } from '../analysis/roster/roster';
import type { HistoryMeta, RunHistoryStore } from '../history/types';
import { PUBLIC_SITE_BASE } from '../config/deployment';
import { roleAliases } from '../specicons/aliases';
import {
  Backend,
  GATE_TEXT,
  OnlineError,
  attempt,
  expectDescriptor,
  expectRecord,
  expectString,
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

const PLAYER = [0x50, 0x6c, 0x61, 0x79, 0x65, 0x72, 0x2d]; // "Player-"
const COMMA = 0x2c;
const QUOTE = 0x22;

function isGuidByte(b: number): boolean {
  return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x46) || (b >= 0x61 && b <= 0x66) || b === 0x2d;
}

/** Finds, one after the other, the quoted names after a player GUID that has an alias. */
class AliasedNames {
  /** Where the current name starts (after its opening quote) and where its closing quote is. */
  nameStart = 0;
  close = 0;
  alias: Uint8Array = new Uint8Array(0);
  private readonly byLength = new Map<number, Array<{ guid: Uint8Array; alias: Uint8Array }>>();
  private at: number;

  constructor(
    private readonly bytes: Uint8Array,
    aliasByGuid: ReadonlyMap<string, string>,
  ) {
    // GUIDs compared as bytes (no string per match), grouped by length.
    const encoder = new TextEncoder();
    for (const [guid, alias] of aliasByGuid) {
      const g = encoder.encode(guid);
      const list = this.byLength.get(g.length) ?? [];
      list.push({ guid: g, alias: encoder.encode(alias.replace(/"/g, '')) });
      this.byLength.set(g.length, list);
    }
    this.at = aliasByGuid.size === 0 ? -1 : bytes.indexOf(PLAYER[0]);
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

  /** Moves to the next aliased name; false when there is none left. */
  next(): boolean {
    const bytes = this.bytes;
    let at = this.at;
    while (at >= 0) {
      let next = at + 1;
      let p = 1;
      while (p < PLAYER.length && bytes[at + p] === PLAYER[p]) p++;
      if (p === PLAYER.length) {
        let end = at + PLAYER.length;
        while (end < bytes.length && isGuidByte(bytes[end])) end++;
        if (end > at + PLAYER.length && bytes[end] === COMMA && bytes[end + 1] === QUOTE) {
          const close = bytes.indexOf(QUOTE, end + 2);
          if (close >= 0) {
            next = close + 1;
            const alias = this.aliasOf(at, end);
            if (alias) {
              this.at = bytes.indexOf(PLAYER[0], next);
              this.nameStart = end + 2;
              this.close = close;
              this.alias = alias;
              return true;
            }
          }
        }
      }
      at = bytes.indexOf(PLAYER[0], next);
    }
    this.at = -1;
    return false;
  }
}

/**
 * Every `Player-…,"Name"` (the pattern `(Player-[0-9A-Fa-f-]+),"[^"]*"`) whose GUID has an alias gets the
 * alias instead of the name; nothing else changes. Works on the bytes, so a large log is never decoded;
 * the matches are kept as three numbers each and the output is written once into one buffer.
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
        await this.backend.json('POST', `/api/runs/${hash}`, {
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
      await this.backend.json('POST', `/api/runs/${hash}/share`, { bearer: true, json: body }, (s) => `share ${s}`),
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
        const code = expectString(body.code, 'share code');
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
      return { ok: true as const, value: this.result(expectString(body.code, 'share code')) };
    });
  }

  /** Downloads a shared run; a token, when given, goes to the API and to "direct" downloads only. */
  async fetchSharedRun(code: string, token?: string | null): Promise<{ ok: true; value: SharedRun } | Failure<{ needsAuth?: boolean }>> {
    return attempt(async () => {
      const gate = this.backend.gate('backend');
      if (gate) return { ok: false, error: gate };
      const path = `/api/shares/${encodeURIComponent(code)}`;
      const answer = await this.backend.request('GET', path, token ? { headers: { Authorization: `Bearer ${token}` } } : {});
      if (answer.status === 401) return { ok: false, error: NEEDS_AUTH, needsAuth: true };
      if (answer.status === 404) return { ok: false, error: REVOKED };
      if (!answer.ok) return { ok: false, error: `share ${answer.status}` };
      let parsed: unknown;
      try {
        parsed = await answer.json();
      } catch {
        throw new OnlineError('unexpected answer: the shared run is not JSON');
      }
      const body = expectRecord(parsed, 'shared run');
      const download = expectRecord(body.download, 'download');
      const mode = download.mode;
      const known = token ?? null;
      const logGz = await this.backend.download(mode, expectString(download.log, 'download.log'), (s) => `download → ${s}`, known);
      let reportGz: Uint8Array | null = null;
      if (typeof download.report === 'string' && download.report) {
        try {
          reportGz = await this.backend.download(mode, download.report, (s) => `download → ${s}`, known);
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
    });
  }
}
