// File access within the folders the shell has allowed (the history folder).
import { invoke } from './core';
import { asBytes } from './internals';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface RecursiveOption {
  recursive?: boolean;
}

export async function exists(path: string): Promise<boolean> {
  return (await invoke('plugin:fs|exists', { path })) === true;
}

export async function mkdir(path: string, options?: RecursiveOption): Promise<void> {
  await invoke('plugin:fs|mkdir', options ? { path, options } : { path });
}

/** Lists a folder; entries without a usable name are dropped. */
export async function readDir(path: string): Promise<DirEntry[]> {
  const answer = await invoke('plugin:fs|read_dir', { path });
  if (!Array.isArray(answer)) throw 'unexpected answer to plugin:fs|read_dir';
  const entries: DirEntry[] = [];
  for (const raw of answer) {
    if (typeof raw !== 'object' || raw === null) continue;
    const e = raw as Record<string, unknown>;
    if (typeof e.name !== 'string' || e.name === '') continue;
    entries.push({
      name: e.name,
      isDirectory: e.isDirectory === true,
      isFile: e.isFile === true,
      isSymlink: e.isSymlink === true,
    });
  }
  return entries;
}

export async function readFile(path: string): Promise<Uint8Array> {
  return asBytes(await invoke('plugin:fs|read_file', { path }), 'plugin:fs|read_file');
}

export async function readTextFile(path: string): Promise<string> {
  const answer = await invoke('plugin:fs|read_text_file', { path });
  if (typeof answer === 'string') return answer;
  // Tolerate a raw byte answer: it is still the file's text.
  return new TextDecoder().decode(asBytes(answer, 'plugin:fs|read_text_file'));
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke('plugin:fs|write_file', { path }, data);
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('plugin:fs|write_text_file', { path, contents });
}

export async function remove(path: string, options?: RecursiveOption): Promise<void> {
  await invoke('plugin:fs|remove', options ? { path, options } : { path });
}
