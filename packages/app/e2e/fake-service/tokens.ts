// Codes, bearer tokens and unsigned id tokens of the fake identity provider.
import { createHash, randomBytes } from 'node:crypto';

export interface FakeUser {
  sub: string;
  email?: string;
  username?: string;
}

export interface PendingCode {
  clientId: string;
  redirectUri: string;
  challenge: string;
  user: FakeUser;
  used: boolean;
}

interface Grant {
  user: FakeUser;
  expiresAt: number;
}

export const DEFAULT_USER: FakeUser = { sub: 'user-0001', email: 'first@example.test', username: 'first' };

function b64url(bytes: Buffer): string {
  return bytes.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function s256(verifier: string): string {
  return b64url(createHash('sha256').update(verifier, 'utf8').digest());
}

/** An id token in three dot-separated parts with an empty signature. */
export function unsignedIdToken(user: FakeUser, clientId: string, lifetimeSec: number): string {
  const now = Math.floor(Date.now() / 1000);
  const claims: Record<string, unknown> = { sub: user.sub, aud: clientId, iat: now, exp: now + lifetimeSec };
  if (user.email !== undefined) claims.email = user.email;
  if (user.username !== undefined) claims['cognito:username'] = user.username;
  const part = (v: unknown) => b64url(Buffer.from(JSON.stringify(v), 'utf8'));
  return `${part({ alg: 'none', typ: 'JWT' })}.${part(claims)}.`;
}

export class TokenBook {
  nextUser: FakeUser = DEFAULT_USER;
  /** When set, the next authorization redirects with this `error` instead of a code. */
  nextAuthorizeError: string | null = null;
  /** Whether a refresh answer carries a new refresh token. */
  rotateRefresh = false;
  readonly codes = new Map<string, PendingCode>();
  private readonly access = new Map<string, Grant>();
  private readonly refresh = new Map<string, FakeUser>();

  constructor(public lifetimeSec: number) {}

  newCode(entry: Omit<PendingCode, 'used' | 'user'>): string {
    const code = b64url(randomBytes(18));
    this.codes.set(code, { ...entry, user: this.nextUser, used: false });
    return code;
  }

  /** Issues an access token (and optionally a refresh token) for a user. */
  issue(user: FakeUser, clientId: string, withRefresh: boolean) {
    const accessToken = `at-${b64url(randomBytes(18))}`;
    this.access.set(accessToken, { user, expiresAt: Date.now() + this.lifetimeSec * 1000 });
    const answer: Record<string, unknown> = {
      access_token: accessToken,
      id_token: unsignedIdToken(user, clientId, this.lifetimeSec),
      token_type: 'Bearer',
      expires_in: this.lifetimeSec,
    };
    if (withRefresh) {
      const rt = `rt-${b64url(randomBytes(24))}`;
      this.refresh.set(rt, user);
      answer.refresh_token = rt;
    }
    return answer;
  }

  userOfAccess(token: string): FakeUser | null {
    const g = this.access.get(token);
    if (!g || g.expiresAt <= Date.now()) return null;
    return g.user;
  }

  userOfRefresh(token: string): FakeUser | null {
    return this.refresh.get(token) ?? null;
  }

  /** Ends every token of a user (sign-out at the provider). */
  revokeAll(): void {
    this.access.clear();
    this.refresh.clear();
  }
}
