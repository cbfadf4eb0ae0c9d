import { describe, expect, it } from 'vitest';
import { addonApplyCode, addonLeaderCode, addonListingCode, escapeAddonValue, rosterRole } from './addon';
import type { RosterMember } from './records';

/** An independent FNV-1a 32 over explicit 16-bit units, in BigInt, as the listing code's reference. */
function reference(units: number[]): string {
  let h = 2166136261n;
  for (const u of units) h = ((h ^ BigInt(u)) * 16777619n) % 2n ** 32n;
  return h.toString(36).toUpperCase().padStart(6, '0').slice(-6);
}

const member = (sub: string, name: string, realm: string, role = 'dps'): RosterMember => ({
  sub,
  handle: sub,
  role,
  character: { id: `${sub}-c`, region: 'eu', realm, realmSlug: realm.toLowerCase(), name, class: 'Priest', spec: 'Holy', verified: true },
});

describe('the worked example', () => {
  const card = { id: 'abc', roster: [member('me', 'Owner', 'Silvermoon', 'tank'), member('u2', 'Thessa', 'Argent Dawn', 'healer')] };

  it('gives the listing code, the apply code and the leader code', () => {
    expect(addonListingCode(card)).toBe('7AIGAZ');
    expect(addonApplyCode(card, 'healer')).toBe('ZVK1|MODE=APPLY|CODE=7AIGAZ|NAME=Quellmir%207AIGAZ|ROLE=HEALER');
    expect(addonLeaderCode(card, 'me')).toBe('ZVK1|MODE=LEADER|CODE=7AIGAZ|NAME=Quellmir%207AIGAZ|P1=Thessa-Argent%20Dawn');
  });
});

describe('listing code edges', () => {
  it.each([
    // c0 hashes to 7 base-36 digits, c214 to 5.
    ['7 digits keep the last 6', 'c0', '1I3ZUU'],
    ['5 digits are padded', 'c214', '06ZTG5'],
  ])('%s', (_name, id, code) => {
    expect(addonListingCode({ id })).toBe(code);
    expect(addonListingCode({ id })).toBe(reference([...id].map((c) => c.charCodeAt(0))));
  });

  it('hashes code units, not UTF-8 bytes', () => {
    expect(addonListingCode({ id: '€' })).toBe(reference([0x20ac]));
    expect(addonListingCode({ id: '€' })).not.toBe(reference([0xe2, 0x82, 0xac]));
    expect(addonListingCode({ id: '😀' })).toBe(reference([0xd83d, 0xde00]));
  });
});

describe('escapeAddonValue', () => {
  it.each([
    ['a|b', 'a%7Cb'],
    ['100%', '100%25'],
    ['%7C', '%257C'],
    ['k=v,w', 'k%3Dv%2Cw'],
    ['Argent Dawn', 'Argent%20Dawn'],
    ["Kel'Thuzad-Zul'jin Ñandú", "Kel'Thuzad-Zul'jin%20Ñandú"],
  ])('%s → %s', (text, escaped) => expect(escapeAddonValue(text)).toBe(escaped));
});

describe('leader and apply codes', () => {
  it('leaves the owner out wherever it stands and numbers the others from P1', () => {
    const card = { id: 'abc', roster: [member('u2', 'A|b', 'R=1'), member('me', 'Owner', 'X'), member('u3', 'C', 'Two Words')] };
    expect(addonLeaderCode(card, 'me').split('|').slice(4)).toEqual(['P1=A%7Cb-R%3D1', 'P2=C-Two%20Words']);
  });

  it('has no player field when the owner is alone', () => {
    expect(addonLeaderCode({ id: 'abc', roster: [member('me', 'Owner', 'X')] }, 'me').split('|')).toHaveLength(4);
  });

  it.each([
    ['tank', 'TANK'],
    ['healer', 'HEALER'],
    ['dps', 'DAMAGER'],
    ['coach', 'DAMAGER'],
    [undefined, 'DAMAGER'],
  ])('role %s → %s', (role, value) => expect(addonApplyCode({ id: 'abc' }, role).endsWith(`|ROLE=${value}`)).toBe(true));

  it('takes the user role from the roster, or dps when absent', () => {
    const card = { roster: [member('me', 'Owner', 'X', 'coach')] };
    expect(rosterRole(card, 'me')).toBe('coach');
    expect(rosterRole(card, 'stranger')).toBe('dps');
  });
});
