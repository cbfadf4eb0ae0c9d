// Native events from the desktop shell.
import { NOT_IN_SHELL, shellInternals, type ShellEvent, type UnlistenFn } from './internals';

export type { ShellEvent, UnlistenFn } from './internals';

/** Subscribes to a named event; the answered function ends the subscription (calling it twice is harmless). */
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const shell = shellInternals();
  if (!shell || typeof shell.listen !== 'function') throw NOT_IN_SHELL;
  const unlisten = await shell.listen(event, handler as (e: ShellEvent) => void);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    try {
      if (typeof unlisten === 'function') unlisten();
    } catch {
      // The page may already be going away; a failed unsubscribe has nothing left to protect.
    }
  };
}
