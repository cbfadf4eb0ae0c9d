// The library list: saved rules, then every preset, with the four selects and the search.
import { presetApplies, type CustomMetricRule, type MetricPreset, type PresetApplies } from '../../metrics';
import { appliesSummary, describeRule } from './rule-text';

export const REVIEW_FALLBACK = 'Base value — verify cooldown/charges for your talents & haste.';

export type LibraryItem =
  | { key: string; saved: true; rule: CustomMetricRule; title: string; description: string; search: string }
  | {
      key: string;
      saved: false;
      preset: MetricPreset;
      applies: PresetApplies[];
      title: string;
      description: string;
      /** The ⚠ mark's tooltip; null without a mark. */
      warning: string | null;
      search: string;
    };

export function savedItem(rule: CustomMetricRule): LibraryItem {
  const description = describeRule(rule);
  return { key: `s:${rule.id}`, saved: true, rule, title: rule.label, description, search: `${rule.label} ${description}`.toLowerCase() };
}

export function presetItem(preset: MetricPreset): LibraryItem {
  const applies = presetApplies(preset);
  const summary = appliesSummary(applies);
  const description = preset.description ? `${summary} — ${preset.description}` : summary;
  const warning =
    preset.requiresReview || preset.talentDependent
      ? preset.reviewReasons && preset.reviewReasons.length > 0
        ? preset.reviewReasons.join(' ')
        : REVIEW_FALLBACK
      : null;
  const where = applies.map((a) => `${a.class} ${a.spec}`).join(' ');
  return {
    key: `p:${preset.id}`,
    saved: false,
    preset,
    applies,
    title: preset.name,
    description,
    warning,
    search: `${where} ${preset.name} ${preset.description ?? ''}`.toLowerCase(),
  };
}

export interface LibraryFilter {
  cls: string;
  spec: string;
  role: string;
  tag: string;
  search: string;
}

export const NO_FILTER: LibraryFilter = { cls: '', spec: '', role: '', tag: '', search: '' };

const sorted = (values: Iterable<string>): string[] => [...new Set(values)].sort((a, b) => a.localeCompare(b));

export interface FilterLists {
  classes: string[];
  roles: string[];
  tags: string[];
  /** Specs of the chosen class, or of every class. */
  specsOf(cls: string): string[];
}

export function filterLists(presets: readonly MetricPreset[]): FilterLists {
  const applies = presets.flatMap(presetApplies);
  return {
    classes: sorted(applies.map((a) => a.class)),
    roles: sorted(applies.map((a) => a.role)),
    tags: sorted(presets.flatMap((p) => p.tags ?? [])),
    specsOf: (cls) => sorted(applies.filter((a) => cls === '' || a.class === cls).map((a) => a.spec)),
  };
}

/** The spec filter after a class change: kept only while the class still lists it. */
export function specAfterClassChange(lists: FilterLists, cls: string, spec: string): string {
  return spec !== '' && !lists.specsOf(cls).includes(spec) ? '' : spec;
}

function presetPasses(item: Extract<LibraryItem, { saved: false }>, f: LibraryFilter): boolean {
  // One applies entry must carry the class, spec and role chosen.
  const entry = item.applies.some(
    (a) => (f.cls === '' || a.class === f.cls) && (f.spec === '' || a.spec === f.spec) && (f.role === '' || a.role === f.role),
  );
  return entry && (f.tag === '' || (item.preset.tags ?? []).includes(f.tag));
}

/** Saved items ignore the selects but not the search; presets must pass all five. */
export function filterItems(items: readonly LibraryItem[], f: LibraryFilter): LibraryItem[] {
  const q = f.search.trim().toLowerCase();
  return items.filter((item) => (q === '' || item.search.includes(q)) && (item.saved || presetPasses(item, f)));
}
