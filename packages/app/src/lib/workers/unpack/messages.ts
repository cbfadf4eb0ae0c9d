// The messages between the page and the unpack worker, imported by both sides.
import type { Member } from './members';

/**
 * gzip bytes to unpack; the buffer is handed over. With `members` (offsets into `gz`), the worker unpacks
 * just those into one buffer and answers its bytes as well as a Blob of them. `join` asks for unpacked
 * pieces (handed over) as one buffer.
 */
export type UnpackRequest = { id: number; gz: ArrayBuffer; members?: Member[] } | { id: number; join: ArrayBuffer[] };

/** The unpacked log as a Blob (passed by reference) and, for members, its bytes (handed over); the joined bytes; or the failure's message. */
export type UnpackAnswer = { id: number; blob: Blob; bytes?: ArrayBuffer } | { id: number; joined: ArrayBuffer } | { id: number; error: string };
