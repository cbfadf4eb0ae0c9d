// The messages between the page and the unpack worker, imported by both sides.

/** gzip bytes to unpack; the buffer is handed over. */
export interface UnpackRequest {
  id: number;
  gz: ArrayBuffer;
}

/** The unpacked log as a Blob (passed by reference), or the failure's message. */
export type UnpackAnswer = { id: number; blob: Blob } | { id: number; error: string };
