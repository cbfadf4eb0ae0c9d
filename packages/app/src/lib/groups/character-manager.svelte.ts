// The character manager's state: the link row, the choosing list, the add form with armory lookup,
// preview and manual entry, and removal. The view renders it and reports clicks.
import type { AccountClient } from './account-client';
import type { AccountLinkFlow, Changed } from './account-link.svelte';
import type { GroupFinderApi } from './api';
import { candidateKey, toggleChoice } from './link-return';
import type { ArmoryCharacter, Candidate, Character, LinkStatus, Realm } from './records';

export const MANAGER_TEXTS = {
  unlinkQuestion: 'Unlink your Battle.net account? Imported characters stay; you can re-link any time.',
  blank: 'enter a character name and realm',
  manualRequired: 'name, realm, and spec are required',
} as const;

export interface ManagerDeps {
  api: GroupFinderApi;
  account: AccountClient;
  flow: AccountLinkFlow;
  /** The API base is set and the sign-in configured. */
  ready(): boolean;
  /** The page's reload. */
  changed: Changed;
  selectedId(): string | null;
  setSelectedId(id: string | null): void;
  confirm(question: string): Promise<boolean>;
}

export class CharacterManagerState {
  linkStatus = $state.raw<LinkStatus | null>(null);
  linkRegion = $state('us');
  chosen = $state.raw<Set<string>>(new Set());
  formOpen = $state(false);
  busy = $state(false);
  error = $state<string | null>(null);
  armoryAvailable = $state(true);
  manual = $state(false);
  realms = $state.raw<Realm[]>([]);
  preview = $state.raw<ArmoryCharacter | null>(null);
  formRegion = $state('us');
  name = $state('');
  realm = $state('');
  cls = $state('Paladin');
  spec = $state('');
  ilvl = $state('');
  readonly #d: ManagerDeps;
  #realmAsk = 0;

  constructor(deps: ManagerDeps) {
    this.#d = deps;
  }

  get flow(): AccountLinkFlow {
    return this.#d.flow;
  }

  /** The link row shows only where the service can link accounts. */
  get showLinkRow(): boolean {
    return this.#d.ready() && this.linkStatus?.configured === true;
  }

  get linked(): boolean {
    return this.linkStatus?.linked === true;
  }

  get slots(): number {
    return this.flow.roster?.slotsLeft ?? 0;
  }

  async refreshStatus(): Promise<void> {
    if (!this.#d.ready()) return;
    const r = await this.#d.account.status();
    if (!r.ok || !r.value) return;
    this.linkStatus = r.value;
    if (r.value.region) this.linkRegion = r.value.region;
  }

  /** "changed" for the link flow: the page reloads, then the link status is asked again. */
  readonly #changed: Changed = async () => {
    await this.#d.changed();
    await this.refreshStatus();
  };

  async pressLink(): Promise<void> {
    if (this.linked) await this.flow.resync(this.#changed);
    else await this.flow.start(this.linkRegion, this.#changed);
    await this.refreshStatus();
  }

  async unlink(): Promise<void> {
    if (!(await this.#d.confirm(MANAGER_TEXTS.unlinkQuestion))) return;
    await this.#d.account.unlink();
    await this.refreshStatus();
  }

  isChosen(c: Candidate): boolean {
    return this.chosen.has(candidateKey(c));
  }

  choose(c: Candidate): void {
    if (c.alreadyImported) return;
    this.chosen = toggleChoice(this.chosen, candidateKey(c), this.slots);
  }

  async importChosen(): Promise<void> {
    const picked = (this.flow.roster?.candidates ?? []).filter((c) => this.isChosen(c));
    if (picked.length > 0) await this.flow.importSelected(picked, this.#changed);
    this.chosen = new Set();
  }

  cancelChoosing(): void {
    this.flow.cancel();
    this.chosen = new Set();
  }

  toggleForm(): void {
    if (this.formOpen) {
      this.formOpen = false;
      return;
    }
    this.#resetForm();
    this.formOpen = true;
    void this.loadRealms();
  }

  #resetForm(): void {
    this.name = '';
    this.realm = '';
    this.spec = '';
    this.ilvl = '';
    this.preview = null;
    this.error = null;
    this.manual = !this.armoryAvailable;
  }

  setFormRegion(region: string): void {
    this.formRegion = region;
    if (this.formOpen) void this.loadRealms();
  }

  async loadRealms(): Promise<void> {
    const ask = ++this.#realmAsk;
    const r = await this.#d.api.listRealms(this.formRegion);
    // A later region change wins over an answer still on its way.
    if (ask !== this.#realmAsk) return;
    if (r.ok && r.value) {
      this.armoryAvailable = r.value.configured;
      this.realms = r.value.realms;
      if (!r.value.configured) this.manual = true;
    } else {
      this.armoryAvailable = false;
      this.manual = true;
    }
  }

  async find(): Promise<void> {
    this.error = null;
    this.preview = null;
    const name = this.name.trim();
    const realm = this.realm.trim();
    if (name === '' || realm === '') {
      this.error = MANAGER_TEXTS.blank;
      return;
    }
    this.busy = true;
    try {
      const r = await this.#d.api.lookupCharacter(this.formRegion, realm, name);
      if (r.ok && r.value) this.preview = r.value.character;
      else if (!r.ok) {
        this.error = `${r.error} You can add it manually instead.`;
        this.manual = true;
      }
    } finally {
      this.busy = false;
    }
  }

  searchAgain(): void {
    this.preview = null;
  }

  backToSearch(): void {
    this.manual = false;
    this.preview = null;
    this.error = null;
  }

  async addPreviewed(): Promise<void> {
    const p = this.preview;
    if (!p) return;
    this.busy = true;
    try {
      await this.#added(await this.#d.api.addLookedUpCharacter(this.formRegion, p.realm, p.name));
    } finally {
      this.busy = false;
    }
  }

  async addManual(): Promise<void> {
    const name = this.name.trim();
    const realm = this.realm.trim();
    const spec = this.spec.trim();
    if (name === '' || realm === '' || spec === '') {
      this.error = MANAGER_TEXTS.manualRequired;
      return;
    }
    const record: Parameters<GroupFinderApi['addCharacter']>[0] = { region: this.formRegion, name, realm, class: this.cls, spec };
    const typed = String(this.ilvl).trim();
    if (typed !== '' && Number.isFinite(Number(typed))) record.ilvl = Number(typed);
    this.busy = true;
    try {
      await this.#added(await this.#d.api.addCharacter(record));
    } finally {
      this.busy = false;
    }
  }

  async #added(r: Awaited<ReturnType<GroupFinderApi['addCharacter']>>): Promise<void> {
    if (!r.ok || !r.value) {
      this.error = r.ok ? 'unexpected answer' : r.error;
      return;
    }
    this.#d.setSelectedId(r.value.id);
    this.formOpen = false;
    this.#resetForm();
    await this.#d.changed();
  }

  async remove(c: Character): Promise<void> {
    if (!(await this.#d.confirm(`Remove ${c.name}-${c.realm}?`))) return;
    this.busy = true;
    try {
      const r = await this.#d.api.removeCharacter(c.id);
      if (!r.ok) {
        this.error = r.error;
        return;
      }
      if (this.#d.selectedId() === c.id) this.#d.setSelectedId(null);
      await this.#d.changed();
    } finally {
      this.busy = false;
    }
  }
}
