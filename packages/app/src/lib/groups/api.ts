// The Group Finder service's client: one operation per endpoint, each answering an ApiResult.
import type { CleanRunRecord } from './clean-runs';
import {
  readApplications,
  readArmoryLookup,
  readCharacters,
  readCount,
  readInviteList,
  readLookingList,
  readRealms,
  readRunCardList,
  isCharacter,
  type ApplicationStatus,
  type Character,
  type NeededRoles,
} from './records';
import { pathSegment, type Backend } from '../online/conventions';
import { apiRequest, checked, type ApiResult, type Method } from './request';

export interface NewCharacter {
  region: string;
  name: string;
  realm: string;
  class: string;
  spec: string;
  ilvl?: number;
}

export interface NewLookingCard {
  characterId: string;
  runType: string;
  roles: string[];
  keyMin: number;
  keyMax: number;
  dungeons?: string[];
}

export interface NewRunCard {
  runType: string;
  dungeon: string;
  keyLevel: number;
  neededRoles: NeededRoles;
  characterId: string;
  minIlvl?: number;
  minCleanRuns?: number;
  ownerRole?: string;
}

const readCharacter = (v: unknown): Character | null => (isCharacter(v) ? v : null);
const q = encodeURIComponent;
/** An id in a path; one that would name another path ("", ".", "..", a slash) fails the operation unsent. */
const seg = (v: string) => pathSegment(v, 'id');

export class GroupFinderApi {
  readonly #ctx: Backend;

  constructor(ctx: Backend) {
    this.#ctx = ctx;
  }

  request<T = unknown>(method: Method, path: string | (() => string), body?: unknown): Promise<ApiResult<T>> {
    return apiRequest<T>(this.#ctx, method, path, body);
  }

  async #read<T>(method: Method, path: string | (() => string), read: (v: unknown) => T | null, body?: unknown): Promise<ApiResult<T>> {
    const r = await this.request(method, path, body);
    // A path that could not be made failed above, so here it can be made.
    return checked(r, method, typeof path === 'string' ? path : r.ok ? path() : '', read);
  }

  async #done(method: Method, path: string | (() => string), body?: unknown): Promise<ApiResult<void>> {
    const r = await this.request(method, path, body);
    return r.ok ? { ok: true } : r;
  }

  listCharacters() {
    return this.#read('GET', '/api/characters', readCharacters);
  }
  addCharacter(c: NewCharacter) {
    return this.#read('POST', '/api/characters', readCharacter, c);
  }
  removeCharacter(id: string) {
    return this.#done('DELETE', () => `/api/characters/${seg(id)}`);
  }
  listRealms(region: string) {
    return this.#read('GET', `/api/armory/realms?region=${q(region)}`, readRealms);
  }
  lookupCharacter(region: string, realm: string, name: string) {
    return this.#read('GET', `/api/armory/character?region=${q(region)}&realm=${q(realm)}&name=${q(name)}`, readArmoryLookup);
  }
  addLookedUpCharacter(region: string, realm: string, name: string) {
    return this.#read('POST', '/api/characters/lookup', readCharacter, { region, realm, name });
  }
  listLookingCards() {
    return this.#read('GET', '/api/lfg/looking', readLookingList);
  }
  postLookingCard(card: NewLookingCard) {
    return this.#done('POST', '/api/lfg/looking', card);
  }
  extendLookingCard(id: string) {
    return this.#done('POST', () => `/api/lfg/looking/${seg(id)}/extend`);
  }
  removeLookingCard(id: string) {
    return this.#done('DELETE', () => `/api/lfg/looking/${seg(id)}`);
  }
  listRunCards() {
    return this.#read('GET', '/api/lfg/run-cards', readRunCardList);
  }
  createRunCard(card: NewRunCard) {
    return this.#done('POST', '/api/lfg/run-cards', card);
  }
  setRunCardStatus(id: string, status: 'locked' | 'open') {
    return this.#done('PUT', () => `/api/lfg/run-cards/${seg(id)}`, { status });
  }
  deleteRunCard(id: string) {
    return this.#done('DELETE', () => `/api/lfg/run-cards/${seg(id)}`);
  }
  apply(id: string, role: string, characterId?: string) {
    return this.#done('POST', () => `/api/lfg/run-cards/${seg(id)}/apply`, characterId === undefined ? { role } : { role, characterId });
  }
  withdraw(id: string) {
    return this.#done('DELETE', () => `/api/lfg/run-cards/${seg(id)}/apply`);
  }
  listApplications(id: string) {
    return this.#read('GET', () => `/api/lfg/run-cards/${seg(id)}/applications`, readApplications);
  }
  accept(id: string, sub: string) {
    return this.#done('POST', () => `/api/lfg/run-cards/${seg(id)}/applications/${seg(sub)}/accept`);
  }
  decline(id: string, sub: string) {
    return this.#done('POST', () => `/api/lfg/run-cards/${seg(id)}/applications/${seg(sub)}/decline`);
  }
  inviteList(id: string) {
    return this.#read('GET', () => `/api/lfg/run-cards/${seg(id)}/invite`, readInviteList);
  }
  acceptAgreement(runType: string) {
    return this.#done('POST', () => `/api/lfg/agreements/${seg(runType)}`);
  }
  cleanRunCount() {
    return this.#read('GET', '/api/lfg/clean-runs', readCount);
  }
  postCleanRun(record: CleanRunRecord) {
    return this.#done('POST', '/api/lfg/clean-runs', record);
  }

  /** Extends every own card at once; true when all succeeded (and when there are none). */
  async extendAllLookingCards(): Promise<boolean> {
    const list = await this.listLookingCards();
    if (!list.ok || !list.value) return false;
    const results = await Promise.all(list.value.mine.map((c) => this.extendLookingCard(c.id)));
    return results.every((r) => r.ok);
  }

  /** Removes every own card at once; true when all succeeded (and when there are none). */
  async leaveAllLookingCards(): Promise<boolean> {
    const list = await this.listLookingCards();
    if (!list.ok || !list.value) return false;
    const results = await Promise.all(list.value.mine.map((c) => this.removeLookingCard(c.id)));
    return results.every((r) => r.ok);
  }
}

export type { ApplicationStatus };

/** The Group Finder can talk to its service: an API base and a configured sign-in. */
export function groupFinderReady(backend: Pick<Backend, 'hasApi' | 'session'>): boolean {
  return backend.hasApi && backend.session?.configured === true;
}
