// Analytics that are registered so the views can list them, but whose data we do not have yet.
import type { AnalyticDefinition, AnalyticRole } from './types';

export interface PlaceholderValue {
  todo: string;
}

function placeholder<const Id extends string>(
  id: Id,
  title: string,
  role: AnalyticRole,
  todo: string,
): AnalyticDefinition<PlaceholderValue, Id> {
  return { id, title, role, columns: ['eventType', 'source', 'target', 'spell'], summary: false, run: () => ({ todo }) };
}

export const defensives = placeholder(
  'defensives',
  'Defensive Cooldown Usage',
  'all',
  'needs defensive-CD spell-id allowlist',
);
export const ccStops = placeholder(
  'ccStops',
  'CC / Stops',
  'all',
  'needs CC/stop spell-id classification (stun/incap/silence/root)',
);
export const priorityTarget = placeholder(
  'dps.priorityTarget',
  'Priority-Target Damage',
  'dps',
  'needs encounter-specific priority-target allowlist',
);
export const healerExternals = placeholder(
  'healer.externals',
  'External Cooldowns',
  'healer',
  'needs external-CD spell-id allowlist',
);
export const tankMitigation = placeholder(
  'tank.mitigation',
  'Active Mitigation Uptime',
  'tank',
  'needs active-mitigation aura spell-id list per tank spec',
);
export const tankSmoothing = placeholder(
  'tank.smoothing',
  'Damage-Taken Smoothing',
  'tank',
  'needs windowed variance over the damage-taken series (compute pass TBD)',
);
export const tankKiting = placeholder(
  'tank.kiting',
  'Kiting',
  'tank',
  'needs position/threat data (ADVANCED params + UNIT positions)',
);
