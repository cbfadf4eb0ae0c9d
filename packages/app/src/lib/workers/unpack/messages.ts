// The messages between the page and the unpack worker, imported by both sides.
import type { Member } from './members';

/**
 * gzip bytes to unpack; the buffer is handed over. With `members` (offsets into `gz`), the worker unpacks
 * just those into one buffer and answers its bytes; `makeBlob` then asks for a Blob of the same bytes.
 */
export type UnpackRequest = { id: number; gz: ArrayBuffer; members?: Member[] } | { id: number; makeBlob: true };

/** The unpacked log as a Blob (passed by reference); for members, their bytes (handed over); or the failure's message. */
export type UnpackAnswer = { id: number; blob: Blob } | { id: number; bytes: ArrayBuffer } | { id: number; error: string };
