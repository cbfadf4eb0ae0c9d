export { SettingsStore, settings, SETTINGS_KEY, defaultSettings, isBetterBest } from './settings.svelte';
export type { PersonalBest, SettingsRecord, SettingsStorage, SettingsOptions } from './settings.svelte';
