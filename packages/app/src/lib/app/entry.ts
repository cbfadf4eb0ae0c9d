const SHARE_PATH = /\/r\/([A-Za-z0-9_-]+)$/;

/** The share code when the path opens a shared replay ("/r/<code>", trailing slashes allowed), else null. */
export function sharedReplayCode(path: string): string | null {
  const m = SHARE_PATH.exec(path.replace(/\/+$/, ''));
  return m ? m[1] : null;
}
