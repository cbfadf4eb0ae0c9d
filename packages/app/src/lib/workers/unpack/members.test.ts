import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { gzipMembers } from '../../../../../../tools/loggen/gzip-members.mjs';
import { gunzipToBlob } from './gunzip';
import { announcedSize, groupMembers, inflateMembers, inflatePrefix, splitMembers, type Member } from './members';

const enc = new TextEncoder();
// Varied lines, so each member's deflate stream is more than one output chunk.
const TEXT = Array.from({ length: 30_000 }, (_, i) => `6/13/2026 21:30:${String(i % 60).padStart(2, '0')}.406-5  SPELL_DAMAGE,Player-${i * 7919},"Ann-${i % 97}",${i}\n`).join('');
const LOG = enc.encode(TEXT);
const split = (gz: Uint8Array) => splitMembers(gz, 2 ** 31 - 1);
const membersOf = (bytes: Uint8Array, n: number) => new Uint8Array(gzipMembers(Buffer.from(bytes), n));

describe('announcedSize', () => {
  const sized = new Uint8Array(gzipMembers(Buffer.from(LOG), 3, { announceSize: true }));
  const withSize = (size: number) => {
    const gz = sized.slice();
    new DataView(gz.buffer).setUint32(24, size, true);
    return gz;
  };
  it.each<[string, Uint8Array, number | null]>([
    ['the writer’s file with the size', sized, LOG.byteLength],
    ['its first header alone', sized.subarray(0, 28), LOG.byteLength],
    ['the writer’s file without it', membersOf(LOG, 3), null],
    ['a plain one-member gzip', new Uint8Array(gzipSync(LOG)), null],
    ['a size of zero', withSize(0), null],
    ['a header cut inside the field', sized.subarray(0, 26), null],
    ['fewer bytes than a header', sized.subarray(0, 8), null],
    ['not gzip at all', enc.encode('COMBAT_LOG_VERSION,22'), null],
  ])('%s: %s', (_, gz, expected) => {
    expect(announcedSize(gz)).toBe(expected);
  });

  it('leaves the members as they were: the same tiling and sizes, and plain gunzip reads the whole text', async () => {
    const members = split(sized)!;
    expect(members.map((m) => m.size)).toEqual(split(membersOf(LOG, 3))!.map((m) => m.size));
    expect(members.reduce((s, m) => s + m.length, 0)).toBe(sized.byteLength);
    expect(await (await gunzipToBlob(sized)).text()).toBe(TEXT);
  });
});

describe('splitMembers', () => {
  it('finds every member of the sample writer’s file, tiling it, with their unpacked sizes', () => {
    const gz = membersOf(LOG, 5);
    const members = split(gz)!;
    expect(members).toHaveLength(5);
    let at = 0;
    for (const m of members) {
      expect(m.start).toBe(at);
      at += m.length;
    }
    expect(at).toBe(gz.byteLength);
    expect(members.reduce((s, m) => s + m.size, 0)).toBe(LOG.byteLength);
  });

  it('finds the length after other extra subfields', () => {
    const gz = membersOf(LOG, 1);
    // The same member with an "AB" subfield of 3 bytes ahead of the length: XLEN 8 → 15, length + 7.
    const out = new Uint8Array(gz.byteLength + 7);
    out.set(gz.subarray(0, 10));
    const view = new DataView(out.buffer);
    view.setUint16(10, 15, true);
    out.set([0x41, 0x42, 3, 0, 9, 9, 9], 12);
    out.set(gz.subarray(12), 19);
    view.setUint32(19 + 4, gz.byteLength + 7, true);
    expect(split(out)).toEqual([{ start: 0, length: out.byteLength, size: LOG.byteLength }]);
  });

  const good = membersOf(LOG, 3);
  const withLength = (delta: number) => {
    const gz = good.slice();
    const view = new DataView(gz.buffer);
    view.setUint32(16, view.getUint32(16, true) + delta, true);
    return gz;
  };
  it.each<[string, Uint8Array, number?]>([
    ['a plain one-member gzip', new Uint8Array(gzipSync(LOG))],
    ['cut off inside its last member', good.subarray(0, good.byteLength - 100)],
    ['cut off inside a header', good.subarray(0, split(good)![2].start + 5)],
    ['followed by junk', new Uint8Array([...good, 1, 2, 3])],
    ['a member length past the end', withLength(good.byteLength)],
    ['a member length too short for a header and trailer', withLength(-(split(good)![0].length - 20))],
    ['not gzip at all', enc.encode('COMBAT_LOG_VERSION,22')],
    ['empty', new Uint8Array()],
    ['unpacked sizes beyond the cap', good, LOG.byteLength - 1],
  ])('answers null for %s', (_, gz, cap = 2 ** 31 - 1) => {
    expect(splitMembers(gz, cap)).toBeNull();
  });

  it('distrusts a trailer size deflate could not produce from its member', () => {
    const gz = membersOf(new Uint8Array(1000), 1);
    new DataView(gz.buffer).setUint32(gz.byteLength - 4, 0xfffffff0, true);
    expect(split(gz)).toBeNull();
  });
});

describe('groupMembers', () => {
  const members = (sizes: number[]): Member[] => sizes.map((size, i) => ({ start: i * 10, length: 10, size }));

  it.each([
    [[3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3], 4, [3, 3, 3, 3]],
    [[3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3], 5, [3, 2, 3, 2, 2]],
    [[3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3], 1, [12]],
    [[5, 5], 4, [1, 1]],
    [[100, 1, 1, 1], 2, [1, 3]],
  ])('splits %j into at most %i runs of neighbours, counts %j', (sizes, parts, counts) => {
    const groups = groupMembers(members(sizes), parts);
    expect(groups.map((g) => g.length)).toEqual(counts);
    expect(groups.flat()).toEqual(members(sizes));
  });
});

describe('inflateMembers', () => {
  it('unpacks any run of members into one buffer, byte for byte', async () => {
    const gz = membersOf(LOG, 6);
    const members = split(gz)!;
    const whole = await inflateMembers(gz, members);
    expect(new TextDecoder().decode(whole)).toBe(TEXT);
    const groups = groupMembers(members, 4);
    const pieces = await Promise.all(groups.map((g) => inflateMembers(gz, g)));
    expect(await new Blob(pieces as BlobPart[]).text()).toBe(TEXT);
  });

  it('a broken member fails with the message the whole-file unpack gives for its bytes', async () => {
    const gz = membersOf(LOG, 3);
    const members = split(gz)!;
    const bad = members[1];
    // Garbage in the middle of the second member's deflate data.
    gz.fill(0xff, bad.start + 40, bad.start + 400);
    const expected = await gunzipToBlob(gz.subarray(bad.start, bad.start + bad.length)).then(
      () => 'no error',
      (e: Error) => e.message,
    );
    expect(expected).toMatch(/^log could not be unpacked: /);
    await expect(inflateMembers(gz, members)).rejects.toThrow(expected);
  });

  it.each([
    ['larger', 1],
    ['smaller', -1],
  ])('rejects a member whose trailer claims a %s size than it unpacks to', async (_, delta) => {
    const gz = membersOf(LOG, 2);
    const members = split(gz)!;
    const lie = members.map((m, i) => (i === 1 ? { ...m, size: m.size + delta } : m));
    await expect(inflateMembers(gz, lie)).rejects.toThrow(/^log could not be unpacked: /);
  });
});

describe('inflatePrefix', () => {
  const gz = gzipSync(LOG);
  it.each([
    ['less than the member holds', 1000],
    ['more than one output chunk', 200_000],
    ['exactly what it holds', LOG.byteLength],
    ['more than it holds', LOG.byteLength + 5],
  ])('gives the member’s first bytes, %s', async (_, max) => {
    // Compared as text (the log is ASCII): a deep compare of megabytes element by element takes tens of seconds.
    expect(new TextDecoder().decode(await inflatePrefix(gz, max))).toBe(TEXT.slice(0, max));
  });

  it('rejects bytes broken before the prefix ends, and gives the prefix of a member cut after it', async () => {
    await expect(inflatePrefix(gz.subarray(0, 200), 200_000)).rejects.toThrow();
    await expect(inflatePrefix(new Uint8Array([1, 2, 3, 4]), 10)).rejects.toThrow();
    expect(await inflatePrefix(gz.subarray(0, gz.byteLength >> 1), 1000)).toEqual(LOG.subarray(0, 1000));
  });
});
