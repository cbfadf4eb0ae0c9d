// Types of the sample's gzip writer (gzip-members.mjs).
export const SAMPLE_MEMBERS: number;
export const MEMBER_FIELD: number[];
/** The text as consecutive gzip members, each header holding the member's length. */
export function gzipMembers(text: Uint8Array, members?: number): Buffer;
