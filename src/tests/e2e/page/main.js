const q = () => window.__QUELLMIR_INTERNALS__;

function show(results) {
  const list = document.getElementById('results');
  list.textContent = '';
  for (const [k, v] of Object.entries(results)) {
    const li = document.createElement('li');
    li.textContent = `${k}: ${JSON.stringify(v)}`;
    list.append(li);
  }
}

async function gzipRoundTrip() {
  const text = 'COMBAT_LOG_VERSION,22 '.repeat(1000);
  const gz = await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer();
  const back = await new Response(new Blob([gz]).stream().pipeThrough(new DecompressionStream('gzip'))).text();
  return back === text && gz.byteLength < text.length;
}

function startWorker() {
  return new Promise((resolve) => {
    const w = new Worker('/worker.js', { type: 'module' });
    w.onmessage = (e) => { resolve(e.data); w.terminate(); };
    w.onerror = (e) => resolve('error: ' + (e.message || 'worker failed'));
    setTimeout(() => resolve('timeout'), 15000);
  });
}

async function rejection(promise) {
  try { await promise; return 'resolved'; } catch (e) { return typeof e === 'string' ? e : 'non-string: ' + String(e); }
}

window.runChecks = async () => {
  const r = {};
  r.secure = window.isSecureContext;
  r.uuid = typeof crypto.randomUUID === 'function' && /^[0-9a-f-]{36}$/.test(crypto.randomUUID());
  r.subtle = !!crypto.subtle && (await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'))).byteLength === 32;
  r.gzip = await gzipRoundTrip();
  r.worker = await startWorker();
  r.inlineWithHash = window.__inlineRan === true;
  const s = document.createElement('script');
  s.textContent = 'window.__dynamicRan = true;';
  document.head.append(s);
  r.inlineWithoutHashBlocked = window.__dynamicRan === undefined;
  r.bridge = typeof q()?.invoke === 'function' && typeof q()?.listen === 'function';
  show(r);
  return r;
};

window.runInvokeChecks = async () => {
  const r = {};
  const args = { n: 1, text: 'é </script> \u2028', nested: { list: [1, 2] } };
  const echo = await q().invoke('__test_echo', args);
  r.echoJson = JSON.stringify(echo.args) === JSON.stringify(args) && echo.hasBody === false;
  const asyncEcho = await q().invoke('__test_echo_async', { k: 'v' });
  r.echoAsync = asyncEcho.args.k === 'v';

  const size = 8 * 1024 * 1024;
  let t0 = performance.now();
  const bytes = await q().invoke('__test_bytes', { size });
  r.bytesAnswerMs = Math.round(performance.now() - t0);
  const view = new Uint8Array(bytes);
  let patternOk = bytes instanceof ArrayBuffer && view.length === size;
  for (let i = 0; patternOk && i < size; i += 4093) patternOk = view[i] === ((i * 31 + 7) & 255);
  r.bytesAnswer = patternOk;

  // The same answer in three buffers of its own, each filled as the bytes arrive.
  const copies = await q().invoke('__test_bytes', { size }, undefined, { copies: 3 });
  let copiesOk = Array.isArray(copies) && copies.length === 3 && new Set(copies).size === 3;
  for (const c of copiesOk ? copies : []) {
    const v = new Uint8Array(c);
    copiesOk = copiesOk && c instanceof ArrayBuffer && v.length === size;
    for (let i = 0; copiesOk && i < size; i += 4093) copiesOk = v[i] === ((i * 31 + 7) & 255);
  }
  const json = await q().invoke('__test_echo', { k: 1 }, undefined, { copies: 2 });
  r.bytesCopies = copiesOk && json.args.k === 1;

  const upload = new Uint8Array(5 * 1024 * 1024).map((_, i) => i & 255);
  t0 = performance.now();
  const up = await q().invoke('__test_echo', { path: '/x/é' }, upload);
  r.bytesBodyMs = Math.round(performance.now() - t0);
  r.bytesBody = up.hasBody === true && up.bodyLength === upload.length && up.args.path === '/x/é';

  r.unknown = await rejection(q().invoke('no_such_command'));
  r.confirmDenied = await rejection(q().invoke('plugin:dialog|confirm', { message: 'sure?' }));
  const c = window.confirm('sure?');
  r.windowConfirm = c instanceof Promise ? await rejection(c) : 'not a promise';
  r.fsBeforeScope = await rejection(q().invoke('plugin:fs|exists', { path: '/tmp' }));
  r.openerFile = await rejection(q().invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }));
  r.badArgs = await rejection(q().invoke('__test_bytes', { size: -1 }));
  r.alertDenied = await rejection(q().invoke('plugin:dialog|message', { message: 'hi' }));
  const forged = await fetch('/__ipc/__test_echo', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
  r.noTokenStatus = forged.status;
  show(r);
  return r;
};

window.writeStorage = async (marker) => {
  localStorage.setItem('e2e.marker', marker);
  const db = await openDb();
  await new Promise((resolve, reject) => {
    const tx = db.transaction('kv', 'readwrite');
    tx.objectStore('kv').put(marker, 'marker');
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return true;
};

window.readStorage = async () => {
  const db = await openDb();
  const idb = await new Promise((resolve, reject) => {
    const req = db.transaction('kv').objectStore('kv').get('marker');
    req.onsuccess = () => resolve(req.result ?? null);
    req.onerror = () => reject(req.error);
  });
  db.close();
  return { local: localStorage.getItem('e2e.marker'), idb };
};

function openDb() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('e2e', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('kv');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}
