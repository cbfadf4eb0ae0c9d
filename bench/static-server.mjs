// A loopback server for a built app folder, shared by the browser benchmarks. It serves files under `root`
// only (no path may climb out of it), with the types the app's pages need.
import { createReadStream } from 'node:fs';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.bin': 'application/octet-stream' };

/**
 * Serves `root` on a free loopback port; returns the server and its base URL. `logs` adds text routes
 * outside it: a path mapped to bytes held in memory or to a file streamed from disk.
 */
export async function serveDir(root, logs = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const log = Object.hasOwn(logs, path) ? logs[path] : null;
    if (Buffer.isBuffer(log)) return res.writeHead(200, { 'content-type': 'text/plain', 'content-length': log.length }).end(log);
    if (typeof log === 'string') {
      const info = await stat(log).catch(() => null);
      if (!info?.isFile()) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': 'text/plain', 'content-length': info.size });
      return createReadStream(log).pipe(res);
    }
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(root + sep)) return res.writeHead(403).end();
    const info = await stat(file).catch(() => null);
    if (!info?.isFile()) return res.writeHead(404).end();
    const body = await readFile(file);
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-length': body.length }).end(body);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}
