import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Agreement, Application, ApplicationStatus, Character, LookingCard, RunCard } from './records';
import type { ApiResult } from './request';
import {
  BOARD_TEXTS,
  RunBoardState,
  applicantFoot,
  cardFoot,
  requirementChips,
  seats,
  type BoardApi,
  type BoardPage,
} from './run-board.svelte';

const char = (id: string, cls: string, spec: string, ilvl?: number): Character => ({
  id, region: 'eu', realm: 'Draenor', realmSlug: 'draenor', name: id, class: cls, spec, verified: true, ...(ilvl === undefined ? {} : { ilvl }),
});
const HEALER = char('Mender', 'Priest', 'Holy', 600);
const DPS = char('Blaze', 'Mage', 'Fire', 580);

function run(id: string, extra: Partial<RunCard> = {}): RunCard {
  return {
    id, ownerSub: 'host', ownerHandle: 'Host', runType: 'growth-vault', dungeon: 'Skyreach', keyLevel: 10,
    neededRoles: { tank: 1, healer: 1, dps: 3 }, status: 'open', roster: [], reviewOffered: false, lowerGearedWelcome: false,
    createdAt: 0, updatedAt: 0, ...extra,
  };
}
const member = (sub: string, role: string, c: Character = DPS) => ({ sub, handle: sub, role, character: c });

describe('applicantFoot: the first matching rule wins', () => {
  const group = run('mine', { ownerSub: 'me' });
  const base = { mySub: 'me', myApplications: {} as Record<string, ApplicationStatus>, characters: [HEALER, DPS], group: null, cleanRuns: 1 };
  it.each([
    ['pending beats everything', run('c', { minCleanRuns: 5, minIlvl: 900 }), { myApplications: { c: 'pending' }, characters: [], group }, { kind: 'applied' }],
    ['no characters beats a group', run('c'), { characters: [], group }, { kind: 'no-characters' }],
    ['a group beats the requirements', run('c', { minCleanRuns: 5 }), { group }, { kind: 'in-group' }],
    ['clean runs before item level', run('c', { minCleanRuns: 2, minIlvl: 900 }), {}, { kind: 'need-clean', n: 2, tip: 'This run requires 2 clean runs — you have 1.' }],
    ['one clean run is singular', run('c', { minCleanRuns: 1 }), { cleanRuns: 0 }, { kind: 'need-clean', n: 1, tip: 'This run requires 1 clean run — you have 0.' }],
    ['no character at the item level', run('c', { minIlvl: 601 }), {}, { kind: 'below-ilvl', n: 601, tip: 'This run requires 601+ item level — none of your characters qualify.' }],
    ['one character fits', run('c', { minIlvl: 600, minCleanRuns: 1 }), {}, { kind: 'apply', declined: false }],
    ['a declined application can apply again', run('c'), { myApplications: { c: 'declined' } }, { kind: 'apply', declined: true }],
    ['0 and negative requirements are none', run('c', { minIlvl: 0, minCleanRuns: -1 }), { cleanRuns: 0 }, { kind: 'apply', declined: false }],
  ] as const)('%s', (_name, card, over, foot) => {
    expect(applicantFoot(card, { ...base, ...over })).toEqual(foot);
  });

  it.each([
    ['own card', run('c', { ownerSub: 'me', status: 'locked' }), 'owner'],
    ['member card', run('c', { status: 'locked', roster: [member('me', 'dps')] }), 'member'],
    ['open card', run('c'), 'applicant'],
    ['locked card of another', run('c', { status: 'locked' }), null],
    ['cancelled card of another', run('c', { status: 'cancelled' }), null],
  ] as const)('foot of a %s → %s', (_name, card, foot) => {
    expect(cardFoot(card, 'me')).toBe(foot);
  });
});

describe('card display', () => {
  it('seats count the roster per needed role, in role order, done when filled', () => {
    const card = run('c', { neededRoles: { tank: 1, healer: 0, dps: 3, coach: 1 }, roster: [member('a', 'tank'), member('b', 'dps'), member('x', 'healer')] });
    expect(seats(card).map((s) => [s.role, s.done, s.tip])).toEqual([
      ['tank', true, '1/1 tank'],
      ['dps', false, '1/3 dps'],
      ['coach', false, '0/1 coach'],
    ]);
  });

  it.each([
    [{}, []],
    [{ minIlvl: 0, minCleanRuns: 0 }, []],
    [{ minIlvl: 610 }, [['610+ ilvl', 'Requires 610+ item level to apply']]],
    [{ minCleanRuns: 1 }, [['1+ clean', 'Requires 1 clean run to apply (timed runs with ≤1 mechanic failure)']]],
    [{ minCleanRuns: 3 }, [['3+ clean', 'Requires 3 clean runs to apply (timed runs with ≤1 mechanic failure)']]],
  ])('requirement chips of %o', (req, chips) => {
    expect(requirementChips(req).map((c) => [c.text, c.tip])).toEqual(chips);
  });
});

// A page with plain fields and an api whose answers each test programs.
function setup(over: Partial<BoardPage> = {}, connected = false) {
  const calls: string[] = [];
  const answers: Partial<Record<keyof BoardApi, (ApiResult<unknown> | Promise<ApiResult<unknown>>)[]>> = {};
  const answer = (name: keyof BoardApi) => async (...args: unknown[]) => {
    calls.push(`${name}(${args.join(',')})`);
    return answers[name]?.shift() ?? { ok: true };
  };
  const api = Object.fromEntries(
    (['apply', 'withdraw', 'acceptAgreement', 'setRunCardStatus', 'deleteRunCard', 'inviteList', 'listApplications', 'accept', 'decline'] as const).map(
      (n) => [n, answer(n)],
    ),
  ) as unknown as BoardApi;
  let board!: RunBoardState;
  const page = {
    runCards: [run('c1'), run('c2', { ownerSub: 'me' })],
    mySub: 'me',
    myCards: [] as LookingCard[],
    characters: [HEALER, DPS],
    myApplications: {},
    pendingByCard: {},
    cleanRuns: 0,
    boardLoaded: false,
    message: null as string | null,
    reload: vi.fn(async () => {
      calls.push(`reload(list ${board.applications?.cardId ?? 'closed'}, invite ${board.invite?.cardId ?? 'closed'})`);
    }),
    setMessage(text: string | null) {
      this.message = text;
    },
    ...over,
  };
  const written: string[] = [];
  let refuseClipboard = false;
  board = new RunBoardState(page, {
    api,
    live: { connected },
    writeClipboard: async (t) => {
      if (refuseClipboard) throw new Error('denied');
      written.push(t);
    },
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as number),
  });
  return { board, page, calls, answers, written, refuse: () => (refuseClipboard = true) };
}

const AGREEMENT: Agreement = { runType: 'growth-vault', label: 'Growth Vault', agreementVersion: 1, agreement: ['Be kind.'] };
const refusedWithAgreement: ApiResult<unknown> = { ok: false, error: 'Please accept the run agreement first.', agreement: AGREEMENT };

describe('shown and empty', () => {
  it.each([
    [false, false, false],
    [true, false, true],
    [false, true, true],
  ])('live %s, loaded %s → shown %s', (connected, boardLoaded, shown) => {
    expect(setup({ boardLoaded }, connected).board.shown).toBe(shown);
  });

  it('says "no runs yet" only when there are no run cards at all', () => {
    expect(setup({ runCards: [] }).board.emptyText(0)).toBe(BOARD_TEXTS.noRuns);
    expect(setup().board.emptyText(0)).toBe(BOARD_TEXTS.noMatch);
    expect(setup().board.emptyText(2)).toBeNull();
  });
});

describe('applying', () => {
  it.each([
    ['no characters', { characters: [] }, run('c1'), BOARD_TEXTS.addCharacterFirst],
    ['too few clean runs', { cleanRuns: 1 }, run('c1', { minCleanRuns: 2 }), 'This run requires 2 clean runs — you have 1.'],
    ['no character at the item level', {}, run('c1', { minIlvl: 700 }), 'This run requires 700+ item level — none of your characters qualify.'],
  ])('the Apply button refuses locally with %s', async (_name, over, card, message) => {
    const { board, page, calls } = setup(over);
    await board.applyButton(card);
    expect([page.message, calls]).toEqual([message, []]);
  });

  it('the Apply button applies with the only character, else toggles one picker', async () => {
    const one = setup({ characters: [HEALER] });
    await one.board.applyButton(run('c1'));
    expect(one.calls).toEqual(['apply(c1,healer,Mender)', 'reload(list closed, invite closed)']);

    const two = setup();
    await two.board.applyButton(run('c1'));
    await two.board.applyButton(run('c3'));
    expect(two.board.picker).toBe('c3');
    await two.board.applyButton(run('c3'));
    expect([two.board.picker, two.calls]).toEqual([null, []]);
  });

  it.each([
    ['the default character (first) with its role', undefined, run('c1'), 'apply(c1,healer,Mender)'],
    ['a chosen dps on a card without a dps seat', 'Blaze', run('c1', { neededRoles: { tank: 1, healer: 1, dps: 0 } }), 'apply(c1,tank,Blaze)'],
    ['an unknown character with no requirement', 'Gone', run('c1'), 'apply(c1,tank,Gone)'],
  ])('apply sends %s', async (_name, id, card, call) => {
    const { board, calls } = setup();
    await board.apply(card, id);
    expect(calls[0]).toBe(call);
  });

  it.each([
    ['a character below the item level', 'Blaze', 'Blaze is below the 590+ item level this run requires.'],
    ['a character not found', 'Gone', 'That character is below the 590+ item level this run requires.'],
    ['no character', null, BOARD_TEXTS.addCharacterFirst],
  ])('apply refuses %s without a request, closing the picker', async (_name, id, message) => {
    const { board, page, calls } = setup();
    board.picker = 'c1';
    await board.apply(run('c1', { minIlvl: 590 }), id);
    expect([page.message, calls, board.picker]).toEqual([message, [], null]);
  });

  it('a refusal without an agreement is a message; with one it opens the dialog', async () => {
    const { board, page, answers } = setup();
    answers.apply = [{ ok: false, error: 'This run is not open.' }, refusedWithAgreement];
    await board.apply(run('c1'));
    expect([page.message, board.agreement]).toEqual(['This run is not open.', null]);
    await board.apply(run('c1'));
    expect(board.agreement).toEqual(AGREEMENT);
  });
});

describe('the agreement', () => {
  it('Agree & apply accepts, closes and sends the remembered application once; success reloads', async () => {
    const { board, calls, answers } = setup();
    answers.apply = [refusedWithAgreement];
    await board.apply(run('c1'), 'Blaze');
    await board.agreeAndApply();
    expect([board.agreement, calls]).toEqual([null, ['apply(c1,dps,Blaze)', 'acceptAgreement(growth-vault)', 'apply(c1,dps,Blaze)', 'reload(list closed, invite closed)']]);
  });

  it('a second refusal with an agreement shows its text and does not reopen the dialog', async () => {
    const { board, page, calls, answers } = setup();
    answers.apply = [refusedWithAgreement, refusedWithAgreement];
    await board.apply(run('c1'));
    await board.agreeAndApply();
    expect([board.agreement, page.message, calls.filter((c) => c.startsWith('apply')).length]).toEqual([null, 'Please accept the run agreement first.', 2]);
    await board.agreeAndApply();
    expect(calls.filter((c) => c.startsWith('acceptAgreement')).length).toBe(1);
  });

  it('a failed acceptance is a message and the dialog stays; Cancel forgets the application', async () => {
    const { board, page, calls, answers } = setup();
    answers.apply = [refusedWithAgreement];
    answers.acceptAgreement = [{ ok: false, error: 'service down' }];
    await board.apply(run('c1'));
    await board.agreeAndApply();
    expect([page.message, board.agreement]).toEqual(['service down', AGREEMENT]);
    board.cancelAgreement();
    await board.agreeAndApply();
    expect([board.agreement, calls]).toEqual([null, ['apply(c1,healer,Mender)', 'acceptAgreement(growth-vault)']]);
  });
});

describe('the owner foot', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('"Copied ✓" lasts 1,500 ms after a write; a refused write changes nothing; closing clears it', async () => {
    const { board, answers, written, refuse } = setup();
    answers.inviteList = [{ ok: true, value: { text: '/invite A-draenor', invites: ['A-draenor'] } }, { ok: true, value: { text: 'x', invites: [] } }];
    await board.toggleInvite(run('c2'));
    await board.copyInvite();
    expect([board.inviteCopied, written]).toEqual([true, ['/invite A-draenor']]);
    vi.advanceTimersByTime(1_499);
    expect(board.inviteCopied).toBe(true);
    vi.advanceTimersByTime(1);
    expect(board.inviteCopied).toBe(false);
    await board.copyInvite();
    await board.toggleInvite(run('c2'));
    expect([board.invite, board.inviteCopied]).toEqual([null, false]);
    await board.toggleInvite(run('c2'));
    refuse();
    await board.copyInvite();
    expect(board.inviteCopied).toBe(false);
  });

  it('a failed invite list or application list is a message and opens nothing', async () => {
    const { board, page, answers } = setup();
    answers.inviteList = [{ ok: false, error: 'Only the host can do that.' }];
    answers.listApplications = [{ ok: false, error: 'no such run' }];
    await board.toggleInvite(run('c2'));
    expect([page.message, board.invite]).toEqual(['Only the host can do that.', null]);
    await board.toggleApplications(run('c2'));
    expect([page.message, board.applications]).toEqual(['no such run', null]);
  });

  const apps = (...status: Application['status'][]): ApiResult<unknown> => ({
    ok: true,
    value: { applications: status.map((s, i) => ({ sub: `u${i}`, role: 'dps', character: DPS, status: s })) },
  });

  it('deleting a card closes its open list and invite panel before the reload', async () => {
    const { board, calls, answers } = setup();
    answers.listApplications = [apps('pending')];
    answers.inviteList = [{ ok: true, value: { text: '', invites: [] } }];
    await board.toggleApplications(run('c2'));
    await board.toggleInvite(run('c2'));
    await board.remove(run('c2', { ownerSub: 'me' }));
    expect(calls.at(-1)).toBe('reload(list closed, invite closed)');
  });

  it('failed lock, delete, withdraw and decline change nothing and say nothing', async () => {
    const { board, page, calls, answers } = setup();
    answers.listApplications = [apps('pending')];
    await board.toggleApplications(run('c2'));
    const no = { ok: false, error: 'nope' } as const;
    answers.setRunCardStatus = [no];
    answers.deleteRunCard = [no];
    answers.withdraw = [no];
    answers.decline = [no];
    await board.setStatus(run('c2'), 'locked');
    await board.remove(run('c2'));
    await board.withdraw(run('c1'));
    await board.decline(run('c2'), 'u0');
    expect([page.message, board.applications?.cardId, calls.filter((c) => c.startsWith('reload'))]).toEqual([null, 'c2', []]);
  });

  it('accept reloads, then asks the open list again; a failed accept is a message', async () => {
    const { board, page, calls, answers } = setup();
    answers.listApplications = [apps('pending'), apps('accepted')];
    await board.toggleApplications(run('c2'));
    await board.accept(run('c2'), 'u0');
    expect(calls.slice(1)).toEqual(['accept(c2,u0)', 'reload(list c2, invite closed)', 'listApplications(c2)']);
    expect(board.applications?.list.map((a) => a.status)).toEqual(['accepted']);
    answers.accept = [{ ok: false, error: 'no such application' }];
    await board.accept(run('c2'), 'u9');
    expect(page.message).toBe('no such application');
  });

  it('after a page reload the open list is asked again only while its card is on the board', async () => {
    const { board, page, calls, answers } = setup();
    answers.listApplications = [apps('pending'), apps()];
    await board.toggleApplications(run('c2'));
    await board.refreshOpenList();
    expect(board.applications?.list).toEqual([]);
    page.runCards = [run('c1')];
    await board.refreshOpenList();
    expect(calls.filter((c) => c.startsWith('listApplications')).length).toBe(2);
  });

  it('a list answer that arrives after the list moved to another card is dropped', async () => {
    const { board, answers } = setup();
    let late!: (r: ApiResult<unknown>) => void;
    answers.listApplications = [new Promise((r) => (late = r)), apps('declined', 'declined')];
    const slow = board.toggleApplications(run('c1'));
    await board.toggleApplications(run('c2'));
    late(apps('pending'));
    await slow;
    expect(board.applications?.cardId).toBe('c2');
    expect(board.applications?.list.length).toBe(2);
    expect(board.applications?.cardId).toBe('c2');
  });
});
