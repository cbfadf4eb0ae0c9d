// Bug reports: a description, up to six screenshots as data URLs and the App's context, posted without
// a bearer.
import { ANSWER_CAPS, Backend, attempt, isRecord, readBounded, shownText, wholeIn, type BackendOptions, type Failure } from './conventions';

export const MAX_ATTACHMENTS = 6;
export const MAX_ATTACHMENT_BYTES = 8 * 1024 * 1024;
export const EMPTY_DESCRIPTION = 'Please describe the problem.';

/** What the App sends along with a report. */
export interface BugReportContext {
  appUrl: string;
  viewport: string;
  run?: { label: string; index: number };
  tab: string;
  appVersion: string;
}

export type BugReportResult = { ok: true; id: string; attachments: number; rejected: number } | Failure;

/** The part of a File the report reads. */
export interface AttachmentFile {
  name: string;
  type: string;
  size: number;
}

export function isImage(f: { type: string }): boolean {
  return typeof f.type === 'string' && f.type.startsWith('image/');
}

/** The files that go out: images of at most 8 MiB, the first six of them. */
export function sendableFiles<F extends AttachmentFile>(files: readonly F[]): F[] {
  return files.filter((f) => isImage(f) && f.size <= MAX_ATTACHMENT_BYTES).slice(0, MAX_ATTACHMENTS);
}

/** The note shown after a report went out. */
export function successMessage(attachments: number, rejected: number): string {
  let text = 'Thanks — report sent';
  if (attachments) text += ` with ${attachments} screenshot${attachments > 1 ? 's' : ''}`;
  text += '.';
  if (rejected) text += ` (${rejected} attachment(s) skipped.)`;
  return text;
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error(reader.error?.message || 'read failed'));
    reader.readAsDataURL(file);
  });
}

export interface BugReportOptions extends BackendOptions {
  /** Reads a file as a data URL; the page's FileReader by default. */
  readDataUrl?: (file: Blob) => Promise<string>;
}

/** A receipt's id as shown: a text or a whole number, never made from anything else. */
const RECEIPT_ID_MAX = 128;
/** A refusal's text as shown, on one line. */
const REFUSAL_TEXT_MAX = 300;

/**
 * The receipt of a report that sent `sent` screenshots: the id, and counts that can be true of them (stored
 * and refused ones, at most `sent` together); a count that cannot be is read as 0.
 */
export function readReceipt(v: unknown, sent: number): { id: string; attachments: number; rejected: number } {
  const rec = isRecord(v) ? v : {};
  const id = Number.isSafeInteger(rec.id) ? String(rec.id) : (shownText(rec.id, RECEIPT_ID_MAX) ?? '');
  const attachments = wholeIn(rec.attachments, 0, sent) ?? 0;
  const rejected = wholeIn(rec.rejected, 0, sent - attachments) ?? 0;
  return { id, attachments, rejected };
}

export class BugReportClient {
  private readonly backend: Backend;
  private readonly read: (file: Blob) => Promise<string>;
  constructor(options: BugReportOptions = {}) {
    this.backend = new Backend(options);
    this.read = options.readDataUrl ?? readDataUrl;
  }

  /** The text of a refusal's body, on one line and cut short; empty when there is none or it does not come. */
  private async refusalText(answer: Response): Promise<string> {
    try {
      const bytes = await readBounded(answer, {
        what: 'refusal',
        maxBytes: ANSWER_CAPS.refusal,
        tooLarge: 'refusal too large',
        head: true,
        wholeMs: 10_000,
        timing: this.backend.timing,
      });
      return shownText(new TextDecoder().decode(bytes).replace(/\s+/g, ' ').trim(), REFUSAL_TEXT_MAX) ?? '';
    } catch {
      return '';
    }
  }

  async sendBugReport(description: string, files: readonly (Blob & AttachmentFile)[], context: BugReportContext): Promise<BugReportResult> {
    return attempt(async () => {
      const message = description.trim();
      if (!message) return { ok: false, error: EMPTY_DESCRIPTION };
      const attachments: Array<{ name: string; dataUrl: string }> = [];
      for (const f of sendableFiles(files)) {
        try {
          attachments.push({ name: f.name, dataUrl: await this.read(f) });
        } catch (err) {
          const why = err instanceof Error && err.message ? err.message : 'read failed';
          return { ok: false, error: `Could not read attachment: ${why}` };
        }
      }
      const answer = await this.backend.request('POST', '/api/bug-reports', { json: { message, context, attachments } });
      if (!answer.ok) {
        const text = await this.refusalText(answer);
        return { ok: false, error: text ? `HTTP ${answer.status} — ${text}` : `HTTP ${answer.status}` };
      }
      const body: unknown = await this.backend.readJson(answer, 'bug report').catch(() => null);
      return { ok: true as const, ...readReceipt(body, attachments.length) };
    });
  }
}
