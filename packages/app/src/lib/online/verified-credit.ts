// Verified credit: the gzip log of a completed run goes to the service, which checks it and credits the
// signed-in user; the credit list is read back for the settings dialog.
import {
  ANSWER_CAPS,
  Backend,
  GATE_TEXT,
  OnlineError,
  attempt,
  expectDescriptor,
  expectRecord,
  listUpTo,
  pathSegment,
  type BackendOptions,
  type Failure,
} from './conventions';

export interface CreditEntry {
  clean: boolean;
  [key: string]: unknown;
}

/** Credit entries read: the settings dialog shows only their count. */
export const CREDIT_MAX = 10_000;

export class VerifiedCreditClient {
  private readonly backend: Backend;
  constructor(options: BackendOptions = {}) {
    this.backend = new Backend(options);
  }

  /** Configured and signed in: what the App's history save asks before it uploads. */
  get configured(): boolean {
    return this.backend.gate('account') === null;
  }

  async uploadVerifiedRun(hash: string, logGz: Uint8Array): Promise<{ ok: true } | Failure> {
    return attempt(async () => {
      const gate = this.backend.gate('account', GATE_TEXT.verifiedCredit);
      if (gate) return { ok: false, error: gate };
      const path = `/api/verify/runs/${pathSegment(hash, 'run hash')}`;
      const body = expectRecord(await this.backend.json('POST', path, { bearer: true }), 'verify answer');
      const upload = expectDescriptor(body.upload, 'upload', ['log']);
      await this.backend.upload(upload.mode, upload.log, logGz, (s) => `upload verify gz → ${s}`);
      return { ok: true as const };
    });
  }

  async fetchCredit(): Promise<{ ok: true; value: CreditEntry[] } | Failure> {
    return attempt(async () => {
      const gate = this.backend.gate('account', GATE_TEXT.verifiedCredit);
      if (gate) return { ok: false, error: gate };
      const body = expectRecord(await this.backend.json('GET', '/api/verify/me', { bearer: true, maxBytes: ANSWER_CAPS.credit }), 'credit answer');
      const credit = listUpTo(body.credit, CREDIT_MAX);
      if (!credit) throw new OnlineError('unexpected answer: credit is not a list');
      const value = credit.filter((c): c is CreditEntry => typeof c === 'object' && c !== null && typeof (c as CreditEntry).clean === 'boolean');
      return { ok: true as const, value };
    });
  }
}
