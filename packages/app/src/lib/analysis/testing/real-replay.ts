// The view over a real log's whole replay, with the model as the worker hands it over (a structured clone).
import { ReplayModelView } from '../../replay';
import { sharedStore } from '../../testing/shared-parse';
import { ReplayModelBuilder, ReplayTracks } from '../replay';
import { realBytes } from './real-text';

/** A real log's bytes and the view over the replay of all of it. */
export async function realReplay(file: string): Promise<{ bytes: Uint8Array; view: ReplayModelView }> {
  const bytes = realBytes(file);
  const store = await sharedStore(file, () => bytes);
  const range = { start: 0, end: store.count };
  return { bytes, view: new ReplayModelView(structuredClone(ReplayModelBuilder.build(ReplayTracks.build(store, range), store, null, range))) };
}
