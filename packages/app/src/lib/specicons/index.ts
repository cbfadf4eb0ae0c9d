export * from './spec-icons';
export * from './aliases';
export { NameAliases, nameAliases } from './name-aliases.svelte';
export * from './game-db';
export * from './contrast';
export * from './hover-tip';
export { default as SpecIcon } from './SpecIcon.svelte';
export { default as GameDbLink } from './GameDbLink.svelte';
