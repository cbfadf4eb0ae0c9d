// The Group Finder's fixed words: run types, roles, dungeons, regions and the run-type catalogue.

export const RUN_TYPES = ['growth-vault', 'timed-completion', 'progression-push', 'route-lab'] as const;
export type RunType = (typeof RUN_TYPES)[number];

export const ROLES = ['tank', 'healer', 'dps', 'coach'] as const;
export type GroupRole = (typeof ROLES)[number];

export const DUNGEONS = [
  'Skyreach',
  "Algeth'ar Academy",
  'Pit of Saron',
  'Windrunner Spire',
  "Magisters' Terrace",
  'Nexus-Point Xenas',
  'Maisara Caverns',
  'Seat of the Triumvirate',
] as const;

export const REGIONS = ['us', 'eu', 'kr', 'tw', 'cn'] as const;
export type Region = (typeof REGIONS)[number];

export interface RunTypeEntry {
  id: RunType;
  label: string;
  description: string;
  agreementVersion: number;
  agreement: readonly string[];
}

export const RUN_TYPE_CATALOGUE: readonly RunTypeEntry[] = [
  {
    id: 'growth-vault',
    label: 'Growth Vault',
    description: 'Completion/growth-oriented. Lower-geared players welcome; mechanics practice & review encouraged.',
    agreementVersion: 1,
    agreement: [
      'This is a growth run: completion and learning come before the timer.',
      'Lower-geared and less-experienced players are welcome here.',
      'Mistakes are expected and used for practice — keep feedback kind and constructive.',
      'Be patient, explain mechanics when asked, and assume good intent.',
    ],
  },
  {
    id: 'timed-completion',
    label: 'Timed Completion',
    description: 'Complete within the timer for crests/vault. 2/3-star not required; clean, focused effort expected.',
    agreementVersion: 1,
    agreement: [
      'Goal: beat the timer for crests/vault — a clean +1 is a success.',
      'Come prepared (consumables, routes you know) and play with focus.',
      'Know your interrupts and major mechanics; avoid avoidable damage.',
      'Stay positive if it gets tight — no rage, no bailing mid-key.',
    ],
  },
  {
    id: 'progression-push',
    label: 'Progression Push',
    description: 'Score / key progression. The timer matters; higher execution expectations.',
    agreementVersion: 1,
    agreement: [
      'Goal: push score/keys — the timer and execution both matter.',
      'Bring near-optimal gear, talents, consumables, and route knowledge.',
      'Tight cooldown usage, kicks, and mechanic execution are expected.',
      'Communicate clearly and keep it constructive under pressure.',
    ],
  },
  {
    id: 'route-lab',
    label: 'Tech Lab',
    description: 'Route / pull / cooldown experimentation. Mistakes are data; the timer is secondary.',
    agreementVersion: 1,
    agreement: [
      'This is an experiment: we are testing routes, pulls, and cooldown timings.',
      'Wipes and mistakes are DATA, not failures — we learn from them.',
      'Expect to stop, discuss, and re-pull; the timer is secondary.',
      'Bring ideas and a willingness to try things that might not work.',
    ],
  },
];

/** The label every text uses for a run type; an unknown type shows as its id. */
export function runTypeLabel(runType: string): string {
  return RUN_TYPE_CATALOGUE.find((e) => e.id === runType)?.label ?? runType;
}

/** Position in the run-type order; unknown types sort after every known one. */
export function runTypeOrder(runType: string): number {
  const i = (RUN_TYPES as readonly string[]).indexOf(runType);
  return i === -1 ? RUN_TYPES.length : i;
}
