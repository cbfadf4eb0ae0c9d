// The fake identity provider: authorize (registered redirect URIs only), token (single-use codes, PKCE
// S256, refresh grant) and logout.
import type { FakeAnswer, FakeService } from './server';
import { s256 } from './tokens';

const badRequest = (error: string, description?: string): FakeAnswer => ({
  status: 400,
  body: description ? { error, error_description: description } : { error },
});

export function oauthRoutes(fake: FakeService): void {
  fake.route('GET', '/oauth2/authorize', (req) => {
    const q = req.query;
    const redirectUri = q.get('redirect_uri') ?? '';
    // Never redirect to an address that is not registered: answer on the provider's own page instead.
    if (q.get('client_id') !== fake.clientId) return { status: 400, body: 'unknown client_id' };
    if (!fake.redirectUris.has(redirectUri)) return { status: 400, body: 'redirect_uri is not registered' };
    const back = new URL(redirectUri);
    const state = q.get('state');
    const error = fake.tokens.nextAuthorizeError;
    if (error) {
      fake.tokens.nextAuthorizeError = null;
      back.searchParams.set('error', error);
    } else if (
      q.get('response_type') !== 'code' ||
      q.get('code_challenge_method') !== 'S256' ||
      !/^[A-Za-z0-9_-]{43}$/.test(q.get('code_challenge') ?? '')
    ) {
      back.searchParams.set('error', 'invalid_request');
    } else {
      const code = fake.tokens.newCode({ clientId: fake.clientId, redirectUri, challenge: q.get('code_challenge')! });
      back.searchParams.set('code', code);
    }
    if (state !== null) back.searchParams.set('state', state);
    return { status: 302, headers: { Location: back.toString() } };
  });

  fake.route('POST', '/oauth2/token', (req) => {
    if (!/^application\/x-www-form-urlencoded/.test(req.headers['content-type'] ?? '')) {
      return badRequest('invalid_request', 'form body expected');
    }
    const f = req.form();
    if (f.get('client_id') !== fake.clientId) return { status: 401, body: { error: 'invalid_client' } };
    const grant = f.get('grant_type');
    if (grant === 'authorization_code') {
      const entry = fake.tokens.codes.get(f.get('code') ?? '');
      if (!entry || entry.used) return badRequest('invalid_grant', 'unknown or used code');
      // A code is spent by its first exchange, good or bad.
      entry.used = true;
      if (entry.redirectUri !== f.get('redirect_uri')) return badRequest('invalid_grant', 'redirect_uri mismatch');
      if (s256(f.get('code_verifier') ?? '') !== entry.challenge) return badRequest('invalid_grant', 'code_verifier mismatch');
      return { body: fake.tokens.issue(entry.user, fake.clientId, true) };
    }
    if (grant === 'refresh_token') {
      const user = fake.tokens.userOfRefresh(f.get('refresh_token') ?? '');
      if (!user) return badRequest('invalid_grant', 'unknown refresh token');
      return { body: fake.tokens.issue(user, fake.clientId, fake.tokens.rotateRefresh) };
    }
    return badRequest('unsupported_grant_type');
  });

  fake.route('GET', '/logout', (req) => {
    const to = req.query.get('logout_uri') ?? '';
    if (req.query.get('client_id') !== fake.clientId || !fake.redirectUris.has(to)) {
      return { status: 400, body: 'logout_uri is not registered' };
    }
    return { status: 302, headers: { Location: to } };
  });
}
