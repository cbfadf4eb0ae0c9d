// A fake desktop shell with an in-memory history folder, put on the page before the app starts.
import { MemFsShell } from '../../src/lib/history/mem-fs-shell';

const shell = new MemFsShell('/data/history');
shell.answer('is_debug_build', false);
Object.assign(window, { __QUELLMIR_INTERNALS__: shell, fakeShell: shell });
