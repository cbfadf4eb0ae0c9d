// The report of a log as the app computes it: the real parser core and the parse worker's pipeline, in Node.
import { createRegistry } from '../../analysis/analytics';
import { EMBEDDED_MECHANICS } from '../../analysis/mechanics/bundle';
import { coreAvailable, loadCore } from '../../analysis/testing';
import { sharedReport } from '../../testing/shared-parse';
import type { FromWorker, RunReport } from '../../workers/messages';
import { defaultExtensions } from '../../workers/parse/extensions';
import { ParseWorker } from '../../workers/parse/handler';
import type { CoreExports } from '../../workers/parse/pipeline';

export { coreAvailable };

export async function reportOf(bytes: Uint8Array): Promise<RunReport> {
  const sent: FromWorker[] = [];
  const worker = new ParseWorker(
    {
      loadCore: async () => loadCore() as unknown as CoreExports,
      loadBundle: async () => EMBEDDED_MECHANICS,
      registry: createRegistry(),
      extensions: defaultExtensions,
    },
    (m) => sent.push(m),
  );
  const copy = bytes.slice();
  await worker.handle({ type: 'parse', payload: copy.buffer });
  const report = sent.find((m) => m.type === 'report');
  if (!report || report.type !== 'report') {
    const error = sent.find((m) => m.type === 'error');
    throw new Error(`no report: ${JSON.stringify(error ?? sent.map((m) => m.type))}`);
  }
  return report.report;
}

/** `reportOf` the text of the real log `files` (read in that order), made once per test run and shared across files. */
export function sharedReportOf(files: readonly string[], bytes: () => Uint8Array): Promise<RunReport> {
  return sharedReport('app', files, () => reportOf(bytes()));
}
