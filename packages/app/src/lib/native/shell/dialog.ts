// File and folder pickers of the dialog plugin.
import { invoke } from './core';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  title?: string;
}

/** Opens a picker; answers the chosen path(s), or null when cancelled. */
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const answer = await invoke('plugin:dialog|open', { options });
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === 'string');
  return null;
}
