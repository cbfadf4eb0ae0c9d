// Types of the sample's gzip writer (gzip-members.mjs).
export const SAMPLE_MEMBERS: number;
export const MEMBER_FIELD: number[];
export const SIZE_FIELD: number[];
/** The text as consecutive gzip members, each header holding the member's length; with `announceSize`, the first also the text's. */
export function gzipMembers(text: Uint8Array, members?: number, options?: { announceSize?: boolean }): Buffer;
