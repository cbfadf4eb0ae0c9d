// A fake desktop shell whose file-system commands work on an in-memory tree, for the folder store's tests.
import { FakeShell } from '../native/fake-shell';

type Node = 'dir' | Uint8Array;

export class MemFsShell extends FakeShell {
  readonly tree = new Map<string, Node>();
  /** Makes the matching file command fail, as a denied or broken write would. */
  failWhen: ((cmd: string, path: string) => boolean) | null = null;

  constructor(readonly historyDir = '/data/history') {
    super();
    this.answer('default_history_dir', () => {
      this.#mkdirs(historyDir);
      return historyDir;
    });
  }

  #parent(path: string): string {
    return path.slice(0, Math.max(1, path.lastIndexOf('/')));
  }

  #mkdirs(path: string): void {
    if (path === '/' || path === '') return;
    const parent = this.#parent(path);
    if (parent !== path) this.#mkdirs(parent);
    if (!this.tree.has(path)) this.tree.set(path, 'dir');
  }

  file(path: string): Uint8Array | undefined {
    const n = this.tree.get(path);
    return n instanceof Uint8Array ? n : undefined;
  }

  text(path: string): string | undefined {
    const f = this.file(path);
    return f && new TextDecoder().decode(f);
  }

  putText(path: string, text: string): void {
    this.#mkdirs(this.#parent(path));
    this.tree.set(path, new TextEncoder().encode(text));
  }

  paths(): string[] {
    return [...this.tree.keys()].sort();
  }

  override invoke(cmd: string, args?: Record<string, unknown>, body?: Uint8Array | ArrayBuffer): Promise<unknown> {
    if (!cmd.startsWith('plugin:fs|')) return super.invoke(cmd, args, body);
    this.calls.push({ cmd, args, body });
    try {
      return Promise.resolve(this.#fs(cmd.slice('plugin:fs|'.length), args ?? {}, body));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  #fs(op: string, args: Record<string, unknown>, body: Uint8Array | ArrayBuffer | undefined): unknown {
    const path = String(args.path);
    if (this.failWhen?.(op, path)) throw `denied: ${op} ${path}`;
    const recursive = (args.options as { recursive?: boolean } | undefined)?.recursive === true;
    const node = this.tree.get(path);
    const parentIsDir = this.tree.get(this.#parent(path)) === 'dir';
    switch (op) {
      case 'exists':
        return node !== undefined;
      case 'mkdir':
        if (recursive) return this.#mkdirs(path), null;
        if (!parentIsDir || node !== undefined) throw `mkdir failed: ${path}`;
        return this.tree.set(path, 'dir'), null;
      case 'read_dir': {
        if (node !== 'dir') throw `not a directory: ${path}`;
        const out = [];
        for (const [p, n] of this.tree) {
          if (this.#parent(p) === path && p !== path)
            out.push({ name: p.slice(path.length + 1), isDirectory: n === 'dir', isFile: n !== 'dir', isSymlink: false });
        }
        return out;
      }
      case 'read_file':
        if (!(node instanceof Uint8Array)) throw `no such file: ${path}`;
        return node.slice().buffer;
      case 'read_text_file':
        if (!(node instanceof Uint8Array)) throw `no such file: ${path}`;
        return new TextDecoder().decode(node);
      case 'write_file':
      case 'write_text_file': {
        if (!parentIsDir || node === 'dir') throw `cannot write: ${path}`;
        const data = op === 'write_file' ? new Uint8Array(body instanceof ArrayBuffer ? body : (body as Uint8Array)).slice() : new TextEncoder().encode(String(args.contents));
        return this.tree.set(path, data), null;
      }
      case 'remove': {
        if (node === undefined) throw `no such file: ${path}`;
        const children = [...this.tree.keys()].filter((p) => p.startsWith(path + '/'));
        if (children.length > 0 && !recursive) throw `directory not empty: ${path}`;
        for (const c of children) this.tree.delete(c);
        return this.tree.delete(path), null;
      }
      default:
        throw `unknown fs command ${op}`;
    }
  }
}
