// The sample's gzip form: consecutive members, each header holding the member's length.
import zlib from 'node:zlib';

/** gzip members the sample is cut into, so a page can unpack them side by side (12 splits evenly over 1–4 and 6 workers). */
export const SAMPLE_MEMBERS = 12;
/** The extra-field subfield id ("QM") that holds a member's whole length in bytes (u32, little-endian). */
export const MEMBER_FIELD = [0x51, 0x4d];

/**
 * The text as consecutive gzip members; plain gunzip reads them as one file. Each member's header carries
 * its own length in an extra field, so a reader finds every member without inflating the ones before it.
 */
export function gzipMembers(text, members = SAMPLE_MEMBERS) {
  const step = Math.max(1, Math.ceil(text.length / members));
  const out = [];
  for (let at = 0; at < text.length || out.length === 0; at += step) {
    const plain = zlib.gzipSync(text.subarray(at, at + step), { level: 9 });
    // Node writes a bare 10-byte header; rebuilt with FEXTRA (XLEN 8: id, LEN 4, the member length).
    const head = Buffer.alloc(20);
    plain.copy(head, 0, 0, 10);
    head[3] |= 0x04;
    head.writeUInt32LE(0, 4); // mtime 0 keeps the file identical from build to build
    head.writeUInt16LE(8, 10);
    head[12] = MEMBER_FIELD[0];
    head[13] = MEMBER_FIELD[1];
    head.writeUInt16LE(4, 14);
    head.writeUInt32LE(20 + plain.length - 10, 16);
    out.push(head, plain.subarray(10));
  }
  return Buffer.concat(out);
}
