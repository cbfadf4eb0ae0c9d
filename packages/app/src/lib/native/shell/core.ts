// Command calls into the desktop shell.
import { count } from '../../diagnostics/trace';
import { NOT_IN_SHELL, shellInternals } from './internals';

export { asBytes } from './internals';

/**
 * Calls a shell command. Resolves with the JSON answer (or an ArrayBuffer for raw byte answers);
 * rejects with the shell's plain error string.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  body?: Uint8Array | ArrayBuffer,
  options?: { copies?: number },
): Promise<T> {
  const shell = shellInternals();
  if (!shell || typeof shell.invoke !== 'function') throw NOT_IN_SHELL;
  count(cmd);
  const answer = options ? shell.invoke(cmd, args, body, options) : body === undefined ? shell.invoke(cmd, args) : shell.invoke(cmd, args, body);
  return (await answer) as T;
}
