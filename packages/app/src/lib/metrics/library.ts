// The built-in preset library: ready-made metrics per class specialisation, compiled in as one
// document `{presets: […]}` that the import panel also accepts as it is.
import library from '@quellmir/data/metric-presets.json';

export type PresetRole = 'tank' | 'healer' | 'dps';

export interface PresetApplies {
  class: string;
  spec: string;
  role: PresetRole;
}

export interface MetricPreset {
  id: string;
  class: string;
  spec: string;
  role: PresetRole;
  name: string;
  description?: string;
  priority: 'core' | 'advanced';
  tags: string[];
  talentDependent?: true;
  requiresReview?: true;
  reviewReasons?: string[];
  contextSensitive?: true;
  /** The preset metric form, turned into a rule by `ruleFromPreset`. */
  metric: Record<string, unknown> & { type: string };
  applies?: PresetApplies[];
}

export interface PresetLibrary {
  presets: MetricPreset[];
}

/** The whole document, as the import panel takes it. */
export const PRESET_LIBRARY = library as unknown as PresetLibrary;

/** The presets as a list, for the custom-metrics view. */
export function loadPresetLibrary(doc: unknown = PRESET_LIBRARY): MetricPreset[] {
  const presets = (doc as { presets?: unknown } | null)?.presets;
  return Array.isArray(presets) ? (presets as MetricPreset[]) : [];
}

/** Where a preset is offered: its `applies` list, or its own class, spec and role. */
export function presetApplies(p: MetricPreset): PresetApplies[] {
  return p.applies && p.applies.length > 0 ? p.applies : [{ class: p.class, spec: p.spec, role: p.role }];
}
