// The game-account link's client: the same request helper, where a 409 is an ordinary failure.
import { readAccount, readImport, readLinkStart, readLinkStatus, type Candidate } from './records';
import type { Backend } from '../online/conventions';
import { apiRequest, checked, type ApiResult, type Method } from './request';

export type LinkMode = 'poll' | 'redirect';

export interface LinkHost {
  /** Inside the desktop shell: the link page opens in the system browser and the page polls. */
  desktop: boolean;
  /** The page's origin, for the web return address. */
  origin(): string;
  openExternal(url: string): Promise<void>;
  navigate(url: string): void;
}

export class AccountClient {
  readonly #ctx: Backend;
  readonly #host: LinkHost;

  constructor(ctx: Backend, host: LinkHost) {
    this.#ctx = ctx;
    this.#host = host;
  }

  async #read<T>(method: Method, path: string, read: (v: unknown) => T | null, body?: unknown): Promise<ApiResult<T>> {
    const r = await apiRequest(this.#ctx, method, path, body, { conflicts: false });
    return checked(r, method, path, read);
  }

  status() {
    return this.#read('GET', '/api/blizzard/status', readLinkStatus);
  }
  account() {
    return this.#read('GET', '/api/blizzard/account', readAccount);
  }
  import(candidates: readonly Pick<Candidate, 'realmSlug' | 'name'>[]) {
    const keys = candidates.map((c) => ({ realmSlug: c.realmSlug, name: c.name }));
    return this.#read('POST', '/api/blizzard/import', readImport, { keys });
  }
  async unlink(): Promise<ApiResult<void>> {
    const r = await apiRequest(this.#ctx, 'DELETE', '/api/blizzard/link', undefined, { conflicts: false });
    return r.ok ? { ok: true } : r;
  }

  /** Starts the link; the shell opens the link page in the browser and polls, the web leaves for it. */
  async startLink(region: string): Promise<ApiResult<LinkMode>> {
    const desktop = this.#host.desktop;
    const returnTo = desktop ? 'desktop' : `${this.#host.origin()}/`;
    const r = await this.#read('POST', '/api/blizzard/link/start', readLinkStart, { region, returnTo });
    if (!r.ok) return r;
    const url = r.value!.authorizeUrl;
    if (desktop) {
      // A browser that cannot be opened simply lets the poll time out.
      await this.#host.openExternal(url).catch(() => undefined);
      return { ok: true, value: 'poll' };
    }
    this.#host.navigate(url);
    return { ok: true, value: 'redirect' };
  }
}
