// The messages between the page and the unpack worker, imported by both sides.
import type { Member } from './members';

/**
 * gzip bytes to unpack; the buffer is handed over. With `members` (offsets into `gz`), the worker unpacks
 * just those into one buffer and answers its bytes; `makeBlob` then asks for a Blob of the same bytes.
 */
export type UnpackRequest = { id: number; gz: ArrayBuffer; members?: Member[] } | { id: number; makeBlob: true };

/**
 * `peer` hands over a port on which another unpack worker sends `UnpackRequest`s and hears their answers.
 * `feed` makes this worker unpack a file as its chunks arrive (`chunk`, with the length the response
 * announced, 0 when none; then `end`, or `fail` when the download failed), sharing its members among the
 * `peers` and itself, and tell the page how it goes (`FeedNews`); `parts` then asks it for the file's Blobs,
 * or, with a `name`, for one File of them by that name and `type`.
 */
export type FeedRequest =
  | { id: number; peer: MessagePort }
  | { id: number; feed: true; peers: MessagePort[] }
  | { id: number; chunk: Uint8Array; total: number }
  | { id: number; end: true }
  | { id: number; fail: true }
  | { id: number; parts: true; name?: string; type?: string };

/** The unpacked log as a Blob (passed by reference); for members, their bytes (handed over); or the failure's message. */
export type UnpackAnswer = { id: number; blob: Blob } | { id: number; bytes: ArrayBuffer } | { id: number; error: string };

/**
 * What the worker fed a file tells the page: once, the likely unpacked size (with the first member's gzip bytes
 * when it is a guess from them), then the unpacked pieces (handed over; null when the file was unpacked as one
 * stream), and the Blobs (or the one File) when asked. An error ends it at any point, with the message the page shows.
 */
export type FeedNews =
  | { id: number; guess: number; first?: ArrayBuffer }
  | { id: number; pieces: ArrayBuffer[] | null }
  | { id: number; parts: Blob[] }
  | { id: number; error: string };
