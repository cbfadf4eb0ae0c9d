// The sample's gzip form: consecutive members, each header holding the member's length.
import zlib from 'node:zlib';

/** gzip members the sample is cut into, so a page can unpack them side by side (12 splits evenly over 1–4 and 6 workers). */
export const SAMPLE_MEMBERS = 12;
/** The extra-field subfield id ("QM") that holds a member's whole length in bytes (u32, little-endian). */
export const MEMBER_FIELD = [0x51, 0x4d];
/** The subfield id ("QS") in the first member's header that holds the whole text's length in bytes (u32, little-endian). */
export const SIZE_FIELD = [0x51, 0x53];

/**
 * The text as consecutive gzip members; plain gunzip reads them as one file. Each member's header carries
 * its own length in an extra field, so a reader finds every member without inflating the ones before it.
 * With `announceSize`, the first header also carries the whole text's length (when it fits in 32 bits), so
 * a reader knows the unpacked size from the file's first bytes.
 */
export function gzipMembers(text, members = SAMPLE_MEMBERS, { announceSize = false } = {}) {
  const step = Math.max(1, Math.ceil(text.length / members));
  const out = [];
  for (let at = 0; at < text.length || out.length === 0; at += step) {
    const plain = zlib.gzipSync(text.subarray(at, at + step), { level: 9 });
    const sized = announceSize && at === 0 && text.length <= 0xffffffff;
    // Node writes a bare 10-byte header; rebuilt with FEXTRA: the length subfield first (id, LEN 4, the
    // member length), then on the first member the size subfield (id, LEN 4, the text's length).
    const xlen = sized ? 16 : 8;
    const head = Buffer.alloc(12 + xlen);
    plain.copy(head, 0, 0, 10);
    head[3] |= 0x04;
    head.writeUInt32LE(0, 4); // mtime 0 keeps the file identical from build to build
    head.writeUInt16LE(xlen, 10);
    head[12] = MEMBER_FIELD[0];
    head[13] = MEMBER_FIELD[1];
    head.writeUInt16LE(4, 14);
    head.writeUInt32LE(head.length + plain.length - 10, 16);
    if (sized) {
      head[20] = SIZE_FIELD[0];
      head[21] = SIZE_FIELD[1];
      head.writeUInt16LE(4, 22);
      head.writeUInt32LE(text.length, 24);
    }
    out.push(head, plain.subarray(10));
  }
  return Buffer.concat(out);
}
