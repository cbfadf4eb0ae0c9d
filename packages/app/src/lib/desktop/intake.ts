// Turns every run the native side carves from the live log into an analysed, saved and announced run.
import type { RunReport, RunResult } from '../analysis/report';
import { mark, span } from '../diagnostics/trace';
import { HeldLog } from '../history/held-log';
import type { RunCarvedPayload } from '../native/types';
import type { WatchStatus } from '../watch/watch-status.svelte';
import {
  BACKFILL_NOTICE_TITLE,
  PULL_NOTICE_TITLE,
  RUN_NOTICE_TITLE,
  backfillNoticeBody,
  pullNoticeBody,
  runFacts,
  runNoticeBody,
} from './notices';
import type { RaidPullFeed } from './raid-pull-feed.svelte';

export interface IntakeBridge {
  takeCarvedRun(id: number): Promise<Uint8Array>;
  /** The run's bytes in buffers of their own, filled as they arrive. */
  takeCarvedRunCopies?(id: number, copies: number): Promise<Uint8Array[]>;
  notifyDesktop(title: string, body: string): Promise<void>;
}

export interface IntakeDeps {
  bridge: IntakeBridge;
  /** Parses a carved run in a worker of its own. */
  analyzer: { parseOnce(file: Blob | ArrayBuffer | Promise<Blob | ArrayBuffer>): Promise<RunReport> };
  archive: { primeCarvedRunLog(log: HeldLog, spare?: Uint8Array | null): void; save(log: HeldLog, report: RunReport): Promise<void> };
  /** Opens a saved run on screen (a wipe the user wants to see at once). */
  openRun(hash: string): Promise<void>;
  status: WatchStatus;
  feed: RaidPullFeed;
  settings: { readonly autoOpenWipe: boolean; readonly historyCap: number };
  runHash(result: RunResult): string;
  isInFront(): boolean;
  /** Settles once the history has been listed for the first time; runs are taken only after it. */
  historyListed?: Promise<void>;
  /** A line for the top bar (a backfill too large for the history says what it left out). */
  showStatus?(text: string): void;
}

/**
 * How long the intake and the watch start wait for the history's first listing: its reads go first, so they
 * never queue behind a run's bytes, its parse or its save; a listing that hangs holds nothing up for longer.
 */
export const HISTORY_FIRST_WAIT_MS = 5_000;

/** Settles when `p` does, or after `ms`, whichever comes first; never rejects. */
export function settledWithin(p: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  return Promise.race([p.then(() => {}, () => {}), late]).finally(() => clearTimeout(timer));
}

/** The history's cap as a count of runs, at least one; a setting that is not a number keeps the default 100. */
function historyCapOf(cap: unknown): number {
  return typeof cap === 'number' && Number.isFinite(cap) ? Math.max(1, Math.floor(cap)) : 100;
}

export interface IntakeResult {
  hash: string;
  run: RunResult;
}

/** Lets the page answer input and paint between two runs of an import. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

const count = (n: number) => n.toLocaleString('en-US');

/** What a backfill larger than the history says it left in the log. */
export function leftOutText(kept: number, found: number, cap: number): string {
  return `Imported the newest ${count(kept)} of the ${count(found)} runs found in your log; the ${count(found - kept)} older ones were left in it (the history keeps ${count(cap)}).`;
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const bool = (v: unknown): boolean | null => (typeof v === 'boolean' ? v : null);

export class CarvedRunIntake {
  readonly liveQueue: RunCarvedPayload[] = [];
  readonly backfillQueue: RunCarvedPayload[] = [];
  #busy = false;
  #live: Promise<void> = Promise.resolve();
  readonly #d: IntakeDeps;

  constructor(deps: IntakeDeps) {
    this.#d = deps;
  }

  /** Settles when the live pass running now (if any) has ended. */
  get idle(): Promise<void> {
    return this.#live;
  }

  arrive(payload: RunCarvedPayload): void {
    mark('arrived');
    if (payload.backfill === true) {
      this.backfillQueue.push(payload);
      return;
    }
    this.liveQueue.push(payload);
    void this.processLiveQueue();
  }

  async backfillComplete(count: number): Promise<void> {
    this.#d.status.scanning = false;
    if (count > 0) void this.#d.bridge.notifyDesktop(BACKFILL_NOTICE_TITLE, backfillNoticeBody(count));
    await this.drainBackfillQueue();
  }

  processLiveQueue(): Promise<void> {
    // Single flight: the running pass picks up whatever arrives meanwhile.
    if (this.#busy) return this.#live;
    this.#busy = true;
    this.#live = this.#livePass();
    return this.#live;
  }

  /** The history's first listing, waited for (a bounded time) before the first run is taken. */
  #historyFirst(): Promise<void> {
    const listed = this.#d.historyListed;
    return listed ? settledWithin(listed, HISTORY_FIRST_WAIT_MS) : Promise.resolve();
  }

  async #livePass(): Promise<void> {
    try {
      await this.#historyFirst();
      while (this.liveQueue.length > 0) {
        const payload = this.liveQueue.shift()!;
        try {
          const result = await this.takeCarvedRunAndParse(payload);
          if (!result) continue;
          if (payload.kind === 'raid-encounter') {
            if (this.announcePull(result.hash, result.run, payload)) await this.#d.openRun(result.hash);
          } else {
            this.announceRun(result.hash, result.run);
          }
        } catch {
          // One run that cannot be announced does not stop the queue.
        }
        await yieldToPage();
      }
    } finally {
      this.#busy = false;
    }
  }

  async drainBackfillQueue(): Promise<void> {
    await this.#historyFirst();
    const found = this.backfillQueue.splice(0);
    if (found.length === 0) return;
    // The log gives its runs oldest first. The history keeps the newest `cap`: older ones would be parsed and
    // saved only to be pruned, so they are left in the log.
    const cap = historyCapOf(this.#d.settings.historyCap);
    const batch = found.length > cap ? found.slice(found.length - cap) : found;
    let lastRun: IntakeResult | null = null;
    for (const payload of batch) {
      try {
        const result = await this.takeCarvedRunAndParse(payload);
        if (result) {
          if (payload.kind === 'raid-encounter') this.announcePull(result.hash, result.run, payload, { seen: true, silent: true });
          else lastRun = result;
        }
      } catch {
        // Dropped like any run that fails.
      }
      await yieldToPage();
    }
    if (lastRun) this.announceRun(lastRun.hash, lastRun.run);
    if (batch.length < found.length) this.#d.showStatus?.(leftOutText(batch.length, found.length, cap));
  }

  async takeCarvedRunAndParse(payload: RunCarvedPayload): Promise<IntakeResult | null> {
    try {
      const name = text(payload.fileName) ?? 'WoWCombatLog.txt';
      const bridge = this.#d.bridge;
      // Three buffers, for the page, the parse and the pack, filled while the bytes cross over.
      const taking = (bridge.takeCarvedRunCopies ? bridge.takeCarvedRunCopies(payload.id, 3) : bridge.takeCarvedRun(payload.id).then((b) => [b])).then(
        (copies) => {
          mark('taken');
          return copies;
        },
      );
      // The parse worker starts while the run's bytes cross over, and gets a copy of its own: a Blob read in
      // a worker is far slower than copying the bytes.
      const parsing = this.#d.analyzer.parseOnce(
        taking.then((copies) => {
          const copy = copies[1] ?? copies[0].slice();
          mark('parse-copy');
          return copy.buffer as ArrayBuffer;
        }),
      );
      parsing.catch(() => {}); // a failed take is answered below
      const [bytes, , spare] = await taking;
      // The run's bytes, wrapped as a file named after the log; the File itself is made only if a save must read it.
      const log = new HeldLog(name, bytes);
      // The parse's copy goes out first: a pack's copy made below would otherwise hold it back.
      await new Promise((resolve) => setTimeout(resolve, 0));
      // The run's gzipped sub-log is made while the run is parsed.
      this.#d.archive.primeCarvedRunLog(log, spare ?? null);
      const parsed = await parsing;
      mark('parsed');
      for (const p of Array.isArray(parsed.phases) ? parsed.phases : []) span(`parse: ${p.name}`, p.ms);
      await this.#d.archive.save(log, parsed);
      mark('saved');
      const runs = Array.isArray(parsed.runs) ? parsed.runs : [];
      const entry = runs.find((r) => r && r.run && !r.run.synthetic);
      return entry ? { hash: this.#d.runHash(entry), run: entry } : null;
    } catch {
      return null;
    }
  }

  announceRun(hash: string, entry: RunResult): void {
    const facts = runFacts(entry);
    this.#d.status.addRun({ hash, ...facts });
    if (!this.#d.isInFront()) void this.#d.bridge.notifyDesktop(RUN_NOTICE_TITLE, runNoticeBody(facts));
  }

  /** Answers whether the pull's replay should open now. */
  announcePull(hash: string, entry: RunResult, payload: RunCarvedPayload, options: { seen?: boolean; silent?: boolean } = {}): boolean {
    const run = entry.run;
    const boss = Array.isArray(entry.bosses) ? entry.bosses[0] : undefined;
    const attempt = boss && Array.isArray(boss.attempts) ? boss.attempts[0] : undefined;
    const bossName = text(boss?.name) ?? text(payload.bossName) ?? text(run.instanceName) ?? 'Boss';
    const success = bool(attempt?.success) ?? bool(payload.success) ?? false;
    const durationMs = num(attempt?.durationMs) ?? num(run.durationMs);
    this.#d.feed.addPull(
      { hash, encounterId: num(boss?.encounterId) ?? 0, bossName, difficultyName: text(run.difficultyName), success, durationMs },
      { seen: options.seen },
    );
    if (options.silent) return false;
    if (!this.#d.isInFront()) void this.#d.bridge.notifyDesktop(PULL_NOTICE_TITLE, pullNoticeBody(bossName, success, durationMs));
    return this.#d.settings.autoOpenWipe && !success;
  }
}
