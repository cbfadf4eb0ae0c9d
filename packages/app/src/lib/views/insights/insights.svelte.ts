// The custom-metrics view's state: the watchlist and the saved library (both kept in local storage), the
// editor, the import and export panels, and the evaluation against the run on screen.
import {
  exportRules,
  importRules,
  loadPresetLibrary,
  newRuleId,
  normalizeRule,
  ruleFromPreset,
  type CustomMetricRule,
  type MetricPreset,
  type MetricResult,
  type MetricTimelineWindow,
  type MetricsReport,
} from '../../metrics';
import { defaultFields, fieldsFromRule, fieldsValid, ruleFromFields, type EditorFields } from './editor';
import { NO_FILTER, filterItems, filterLists, type FilterLists, presetItem, savedItem, specAfterClassChange, type LibraryFilter, type LibraryItem } from './library-items';
import { libraryIdentity, plural, ruleSignature, timelineWindows } from './rule-text';

export const WATCHLIST_KEY = 'customMetricRules';
export const LIBRARY_KEY = 'customMetricLibrary';
export const COPIED_MS = 1500;

export interface MetricsPort {
  evaluateMetrics(rules: unknown[], runIndex: number): Promise<MetricsReport>;
}

/** What the App hands the view. */
export interface InsightsContext {
  /** The client holding the run on screen; null while none does. */
  client: MetricsPort | null;
  runIndex: number;
  /** The report on screen: a new one (a re-parse) asks for a new evaluation. */
  report: unknown;
  onWindows?: (windows: MetricTimelineWindow[]) => void;
}

export interface InsightsDeps {
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  presets?: MetricPreset[];
  clipboard?: { writeText(text: string): Promise<void> } | null;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

export type EditorMode =
  | { kind: 'closed' }
  | { kind: 'new' }
  | { kind: 'library'; id: string; oldSignature: string }
  | { kind: 'watched'; id: string; oldSignature: string };

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

function readList(storage: InsightsDeps['storage'], key: string): CustomMetricRule[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(key) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    const out: CustomMetricRule[] = [];
    for (const item of parsed) {
      try {
        out.push(normalizeRule(item));
      } catch {
        // An entry of the wrong shape is dropped, the rest are kept.
      }
    }
    return out;
  } catch {
    return [];
  }
}

const copyRule = (r: Pick<CustomMetricRule, 'label' | 'target' | 'subject'>, id: string): CustomMetricRule => ({
  id,
  label: r.label,
  target: $state.snapshot(r.target) as CustomMetricRule['target'],
  subject: $state.snapshot(r.subject) as CustomMetricRule['subject'],
});

export class InsightsState {
  watchlist = $state<CustomMetricRule[]>([]);
  library = $state<CustomMetricRule[]>([]);
  report = $state.raw<MetricsReport | null>(null);
  error = $state<string | null>(null);

  mode = $state.raw<EditorMode>({ kind: 'closed' });
  fields = $state<EditorFields>(defaultFields());
  #loaded = '';

  importOpen = $state(false);
  importText = $state('');
  importStatus = $state('');
  exportOpen = $state(false);
  copied = $state(false);

  filter = $state<LibraryFilter>({ ...NO_FILTER });

  readonly presets: MetricPreset[];
  readonly lists: FilterLists;
  readonly #presetItems: LibraryItem[];
  readonly #presetSignatures = new Map<string, string>();
  readonly #d: InsightsDeps;
  #ctx = $state.raw<InsightsContext>({ client: null, runIndex: 0, report: null });
  #token = 0;

  constructor(deps: InsightsDeps = {}) {
    this.#d = deps;
    this.presets = deps.presets ?? loadPresetLibrary();
    this.lists = filterLists(this.presets);
    this.#presetItems = this.presets.map(presetItem);
    for (const p of this.presets) {
      try {
        this.#presetSignatures.set(p.id, ruleSignature(ruleFromPreset(p)));
      } catch {
        // A preset that does not convert cannot be watched.
      }
    }
    this.items = $derived([...this.library.map(savedItem), ...this.#presetItems]);
    this.visibleItems = $derived(filterItems(this.items, this.filter));
    this.specs = $derived(this.lists.specsOf(this.filter.cls));
    this.watchlist = readList(deps.storage, WATCHLIST_KEY);
    this.library = readList(deps.storage, LIBRARY_KEY);
  }

  // ---- derived reads

  get client(): MetricsPort | null {
    return this.#ctx.client;
  }

  readonly watchedSignatures = $derived(new Set(this.watchlist.map(ruleSignature)));
  readonly items: LibraryItem[];
  readonly visibleItems: LibraryItem[];
  readonly specs: string[];
  readonly exportText = $derived(exportRules(this.watchlist));
  readonly exportNote = $derived(`Copy this to share your ${plural(this.watchlist.length, 'metric')} (ids are regenerated on import).`);
  readonly editorValid = $derived(fieldsValid(this.fields));

  isWatched(item: LibraryItem): boolean {
    const sig = item.saved ? ruleSignature(item.rule) : this.#presetSignatures.get(item.preset.id);
    return sig !== undefined && this.watchedSignatures.has(sig);
  }

  resultFor(rule: CustomMetricRule): MetricResult | null {
    return this.report?.results.find((r) => r.ruleId === rule.id) ?? null;
  }

  setClass(cls: string): void {
    this.filter.cls = cls;
    this.filter.spec = specAfterClassChange(this.lists, cls, this.filter.spec);
  }

  // ---- evaluation

  /** The App's inputs; a new client, run or report evaluates again and drops older answers. */
  setContext(ctx: InsightsContext): void {
    const old = this.#ctx;
    this.#ctx = ctx;
    if (old.client === ctx.client && old.runIndex === ctx.runIndex && old.report === ctx.report) return;
    // Statistics of another run (or of no client) would mislead.
    this.report = null;
    this.error = null;
    this.evaluate();
  }

  evaluate(): void {
    const token = ++this.#token;
    const { client, runIndex, onWindows } = this.#ctx;
    if (!client || this.watchlist.length === 0) {
      onWindows?.([]);
      return;
    }
    // Reactive proxies do not survive the worker's structured clone.
    const rules = $state.snapshot(this.watchlist) as CustomMetricRule[];
    let pending: Promise<MetricsReport>;
    try {
      pending = client.evaluateMetrics(rules, runIndex);
    } catch (err) {
      this.error = messageOf(err);
      return;
    }
    pending.then(
      (report) => {
        if (token !== this.#token) return;
        this.report = report;
        this.error = null;
        onWindows?.(timelineWindows(rules, report.results));
      },
      (err) => {
        if (token !== this.#token) return;
        this.error = messageOf(err);
      },
    );
  }

  // ---- watchlist and library

  #save(key: string, list: CustomMetricRule[]): void {
    try {
      this.#d.storage?.setItem(key, JSON.stringify(list));
    } catch {
      // Storage errors are ignored.
    }
  }

  #saveWatchlist(): void {
    this.#save(WATCHLIST_KEY, $state.snapshot(this.watchlist) as CustomMetricRule[]);
    // Nothing left to share: the export panel goes rather than offering an empty pack.
    if (this.watchlist.length === 0) this.exportOpen = false;
  }

  #saveLibrary(): void {
    this.#save(LIBRARY_KEY, $state.snapshot(this.library) as CustomMetricRule[]);
  }

  /** Adds the rule unless one of the same signature is watched already. */
  watch(rule: Pick<CustomMetricRule, 'label' | 'target' | 'subject'>): void {
    if (this.watchedSignatures.has(ruleSignature(rule))) return;
    this.watchlist.push(copyRule(rule, newRuleId()));
    this.#saveWatchlist();
    this.evaluate();
  }

  unwatch(signature: string): void {
    this.watchlist = this.watchlist.filter((r) => ruleSignature(r) !== signature);
    this.#saveWatchlist();
    this.evaluate();
  }

  removeWatched(id: string): void {
    this.watchlist = this.watchlist.filter((r) => r.id !== id);
    this.#saveWatchlist();
    this.evaluate();
  }

  toggleWatch(item: LibraryItem): void {
    const rule = item.saved ? item.rule : this.#presetRule(item.preset);
    if (!rule) return;
    if (this.isWatched(item)) this.unwatch(ruleSignature(rule));
    else this.watch(rule);
  }

  /** Copies of the rules whose library identity is new, in front. */
  saveToLibrary(rules: readonly CustomMetricRule[]): void {
    const known = new Set(this.library.map(libraryIdentity));
    const added: CustomMetricRule[] = [];
    for (const r of rules) {
      const identity = libraryIdentity(r);
      if (known.has(identity)) continue;
      known.add(identity);
      added.push(copyRule(r, r.id));
    }
    if (added.length === 0) return;
    this.library = [...added, ...this.library];
    this.#saveLibrary();
  }

  removeFromLibrary(id: string): void {
    this.library = this.library.filter((r) => r.id !== id);
    this.#saveLibrary();
  }

  #presetRule(preset: MetricPreset): CustomMetricRule | null {
    try {
      return ruleFromPreset(preset);
    } catch {
      return null;
    }
  }

  // ---- editor

  #open(mode: EditorMode, fields: EditorFields): void {
    this.fields = fields;
    this.#loaded = JSON.stringify(fields);
    this.mode = mode;
  }

  openNew(): void {
    this.#open({ kind: 'new' }, defaultFields());
  }

  openItem(item: LibraryItem): void {
    if (item.saved) {
      this.#open({ kind: 'library', id: item.rule.id, oldSignature: ruleSignature(item.rule) }, fieldsFromRule(item.rule));
      return;
    }
    const rule = this.#presetRule(item.preset);
    // Editing a preset creates a new rule.
    if (rule) this.#open({ kind: 'new' }, fieldsFromRule(rule));
  }

  openWatched(rule: CustomMetricRule): void {
    const signature = ruleSignature(rule);
    const saved = this.library.find((r) => ruleSignature(r) === signature);
    const mode: EditorMode = saved
      ? { kind: 'library', id: saved.id, oldSignature: signature }
      : { kind: 'watched', id: rule.id, oldSignature: signature };
    this.#open(mode, fieldsFromRule(rule));
  }

  close(): void {
    this.mode = { kind: 'closed' };
  }

  /** Done, Escape or the backdrop: a valid editor saves, an invalid one closes unchanged. */
  save(): void {
    const mode = this.mode;
    if (mode.kind === 'closed') return;
    this.close();
    const built = ruleFromFields(this.fields);
    if (!built) return;
    // An untouched editor of an existing rule changes nothing.
    if (mode.kind !== 'new' && JSON.stringify(this.fields) === this.#loaded) return;
    if (mode.kind === 'new') {
      const rule = copyRule(built, newRuleId());
      this.saveToLibrary([rule]);
      this.watch(rule);
      return;
    }
    if (mode.kind === 'library') {
      this.library = this.library.map((r) => (r.id === mode.id ? copyRule(built, r.id) : r));
      this.#saveLibrary();
      if (!this.watchlist.some((r) => ruleSignature(r) === mode.oldSignature)) return;
      this.watchlist = this.watchlist.map((r) => (ruleSignature(r) === mode.oldSignature ? copyRule(built, r.id) : r));
    } else {
      this.watchlist = this.watchlist.map((r) => (r.id === mode.id ? copyRule(built, r.id) : r));
    }
    this.#saveWatchlist();
    this.evaluate();
  }

  deleteEdited(): void {
    const mode = this.mode;
    if (mode.kind === 'library') {
      this.close();
      this.removeFromLibrary(mode.id);
      if (this.watchedSignatures.has(mode.oldSignature)) this.unwatch(mode.oldSignature);
    } else if (mode.kind === 'watched') {
      this.close();
      this.removeWatched(mode.id);
    }
  }

  // ---- import and export

  toggleImport(): void {
    this.importOpen = !this.importOpen;
  }

  toggleExport(): void {
    if (!this.exportOpen && this.watchlist.length === 0) return;
    this.exportOpen = !this.exportOpen;
  }

  get canImport(): boolean {
    return this.#ctx.client !== null && this.importText.trim() !== '';
  }

  runImport(): void {
    if (!this.canImport) return;
    const { rules, errors } = importRules(this.importText);
    if (rules.length > 0) {
      this.saveToLibrary(rules);
      // Import does not de-duplicate the watchlist.
      this.watchlist.push(...rules.map((r) => copyRule(r, r.id)));
      this.#saveWatchlist();
      this.evaluate();
    }
    let status = rules.length > 0 ? `added ${plural(rules.length, 'metric')} (saved to your library + active)` : 'no metrics added';
    if (errors.length > 0) status += ` · ${errors.length} skipped: ${errors.join('; ')}`;
    this.importStatus = status;
    if (rules.length > 0) {
      this.importText = '';
      this.importOpen = false;
    }
  }

  async copyExport(): Promise<void> {
    const clipboard = this.#d.clipboard;
    if (!clipboard) return;
    try {
      await clipboard.writeText(this.exportText);
    } catch {
      // A clipboard failure shows no confirmation.
      return;
    }
    this.copied = true;
    (this.#d.setTimeout ?? setTimeout)(() => (this.copied = false), COPIED_MS);
  }
}
