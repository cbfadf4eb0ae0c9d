// Bug reports: a description, up to six screenshots as data URLs and the App's context, posted without
// a bearer.
import { Backend, attempt, isRecord, type BackendOptions, type Failure } from './conventions';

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

export class BugReportClient {
  private readonly backend: Backend;
  private readonly read: (file: Blob) => Promise<string>;
  constructor(options: BugReportOptions = {}) {
    this.backend = new Backend(options);
    this.read = options.readDataUrl ?? readDataUrl;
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
        const text = (await answer.text().catch(() => '')).trim();
        return { ok: false, error: text ? `HTTP ${answer.status} — ${text}` : `HTTP ${answer.status}` };
      }
      const body: unknown = await answer.json().catch(() => null);
      const rec = isRecord(body) ? body : {};
      const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
      return { ok: true as const, id: String(rec.id ?? ''), attachments: num(rec.attachments), rejected: num(rec.rejected) };
    });
  }
}
