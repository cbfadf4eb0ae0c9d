// The unpack worker (a module worker): gunzips logs so the page's own thread stays free meanwhile. One of them
// may also download the sample itself, so its bytes arrive however busy the page is.
import { serveUnpack, type WorkerScope } from './lead';

serveUnpack(self as unknown as WorkerScope);
