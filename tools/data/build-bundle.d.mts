// Types of the bundle build script, for the TypeScript tests that import it.
export const DEFAULT_GAME_DIR: string;
export const DEFAULT_OUT: string;
export const PLAYER_SIDE: string;
export const SEED_SEASONS: string[];
export const CURRENT_SEASON: string;
export function bundleDungeonName(gameName: string): string;
export function readGameData(dir: string): Record<string, unknown>;
export function contentVersion(bundle: object): string;
export function buildBundle(game: Record<string, unknown>, playerSide: Record<string, unknown>, generatedAt?: string): Record<string, unknown>;
export function serialize(bundle: object): string;
export function run(opts?: { gameDir?: string; out?: string; playerSide?: string; check?: boolean }): { status: 'no-source' | 'unchanged' | 'stale' | 'written'; message: string };
