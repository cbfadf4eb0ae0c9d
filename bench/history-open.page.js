// The body of an async function run in the app's page by both engines' drivers (history-open.bench.*):
// with the History tab shown and a saved run listed, clicks the first row's Open and answers the ms from
// the click to the Overview painted, to the replay ready (its clock shown) and the page's trace marks,
// each relative to the click. `mode` "reference" clicks the History tab itself (the list shown again).
const mode = typeof __MODE__ === 'undefined' ? 'open' : __MODE__;
const paintAfter = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
window.__QUELLMIR_TRACE__ = { marks: [], counts: {}, spans: [] };
const origin = performance.timeOrigin;
if (mode === 'reference') {
  const t0 = performance.now();
  document.querySelector('[data-tour="history"]').click();
  await paintAfter();
  return { ms: performance.now() - t0 };
}
const button = document.querySelector('li.row button.open:not([disabled])');
if (!button) throw new Error('no saved run to open');
const t0 = performance.now();
button.click();
const until = (test, ms) =>
  new Promise((done, fail) => {
    const wait = () => {
      if (test()) done(null);
      else if (performance.now() - t0 > ms) fail(new Error('timed out'));
      else requestAnimationFrame(wait);
    };
    wait();
  });
await until(() => document.querySelector('aside.panel h2')?.textContent === 'Overview' && !!document.querySelector('.run-summary'), 120000);
await paintAfter();
const overview = performance.now() - t0;
await until(() => !!document.querySelector('[data-testid=replay-clock]'), 300000);
await paintAfter();
const replay = performance.now() - t0;
const trace = window.__QUELLMIR_TRACE__;
window.__QUELLMIR_TRACE__ = undefined;
const at0 = origin + t0;
// The road's stages from the marks: each one's ms, where both of its ends were marked.
const at = Object.fromEntries(trace.marks.map(([name, t]) => [name, t - at0]));
const stage = (from, to) => (at[from] !== undefined && at[to] !== undefined ? at[to] - at[from] : null);
return {
  stages: {
    // Builds that read both files at once; later ones read log.gz after the report's first paint.
    'read report.gz (older builds: and log.gz)': at['history-read'] ?? null,
    'read log.gz after the paint': at['history-log-gz'] > at['history-painted'] ? stage('history-painted', 'history-log-gz') : null,
    // Builds that unpack the log in the parse worker as it parses.
    'gzip to report (parse worker)': stage('history-parse-sent', 'report-received'),
    "the File's unpack (unpack worker)": at['history-parse-sent'] !== undefined ? stage('history-painted', 'history-unpacked') : null,
    // Builds that unpack the log first.
    'unpack (worker)': at['history-parse-sent'] === undefined ? stage('history-painted', 'history-unpacked') : null,
    'bytes to report (parse worker)': at['history-parse-sent'] === undefined ? stage('history-unpacked', 'report-arrived') : null,
    'report shown again': stage('report-arrived', 'report-shown'),
    'replay model (worker build and copy)': stage('replay-asked', 'replay-model'),
  },
  overview,
  replay,
  marks: trace.marks.map(([name, at]) => [name, Math.round(at - at0)]),
  spans: trace.spans,
  counts: trace.counts,
};
