import { describe, expect, it } from 'vitest';
import { ScriptedWorker } from '../workers/fakes';
import { SpareParseWorker } from '../workers/spare';
import { SpareSchedule, type IdleHost } from './spare-schedule';

/** A page whose idle moments and visibility the test decides. */
class FakePage implements IdleHost {
  isHidden = false;
  idle: Array<() => void> = [];
  cancelled = 0;
  listeners = new Set<() => void>();
  afterPaintIdle(cb: () => void) {
    this.idle.push(cb);
    return () => {
      this.cancelled += 1;
      this.idle = this.idle.filter((f) => f !== cb);
    };
  }
  hidden() {
    return this.isHidden;
  }
  onVisibilityChange(cb: () => void) {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }
  goIdle() {
    for (const cb of this.idle.splice(0)) cb();
  }
  setHidden(hidden: boolean) {
    this.isHidden = hidden;
    for (const cb of this.listeners) cb();
  }
}

function setup(hidden = false) {
  const page = new FakePage();
  page.isHidden = hidden;
  const calls: string[] = [];
  const schedule = new SpareSchedule({ startSpare: () => calls.push('start'), endSpare: () => calls.push('end') }, page);
  return { page, calls, schedule };
}

describe('spare worker schedule', () => {
  it('starts the spare only once the shown page is idle after a paint', () => {
    const { page, calls, schedule } = setup();
    schedule.mount();
    expect(calls).toEqual([]);
    expect(page.idle).toHaveLength(1);
    page.goIdle();
    expect(calls).toEqual(['start']);
  });

  it('never starts it while the page is hidden, and waits for an idle moment after it is shown', () => {
    const { page, calls, schedule } = setup(true);
    schedule.mount();
    expect(page.idle).toHaveLength(0);
    page.setHidden(false);
    expect(calls).toEqual([]);
    page.goIdle();
    expect(calls).toEqual(['start']);
  });

  it('a page hidden before its idle moment cancels the start and ends any spare', () => {
    const { page, calls, schedule } = setup();
    schedule.mount();
    page.setHidden(true);
    expect(page.cancelled).toBe(1);
    page.goIdle();
    expect(calls).toEqual(['end']);
  });

  it('a desktop window in the tray ends the spare at once and starts none until shown again', () => {
    const { page, calls, schedule } = setup();
    schedule.mount();
    page.goIdle();
    schedule.windowHidden();
    expect(calls).toEqual(['start', 'end']);
    // The page itself may still read as visible while the window sits in the tray.
    page.setHidden(false);
    page.goIdle();
    expect(calls.filter((c) => c === 'start')).toHaveLength(1);
    schedule.windowShown();
    page.goIdle();
    expect(calls.filter((c) => c === 'start')).toHaveLength(2);
    expect(calls.at(-1)).toBe('start');
  });

  it('asks for one idle moment at a time, and stops on unmount, ending a waiting spare', () => {
    const { page, calls, schedule } = setup();
    const stop = schedule.mount();
    schedule.windowShown();
    page.setHidden(false);
    expect(page.idle).toHaveLength(1);
    stop();
    expect(calls).toEqual(['end']);
    page.goIdle();
    page.setHidden(false);
    expect(page.idle).toHaveLength(0);
    expect(calls).toEqual(['end']);
  });

  it('a warm-up runs only in a spare started while shown, and ends with it on a hide or in the tray', () => {
    const page = new FakePage();
    page.isHidden = true;
    const made: ScriptedWorker[] = [];
    const spare = new SpareParseWorker(() => {
      const w = new ScriptedWorker();
      made.push(w);
      return w;
    });
    const schedule = new SpareSchedule({ startSpare: () => spare.start(), endSpare: () => spare.end() }, page);
    schedule.mount();
    page.goIdle();
    expect(made).toEqual([]);
    page.setHidden(false);
    page.goIdle();
    expect(made.map((w) => [w.received, w.terminated])).toEqual([[[{ type: 'warmUp' }], false]]);
    page.setHidden(true);
    expect(made[0].terminated).toBe(true);
    page.setHidden(false);
    page.goIdle();
    schedule.windowHidden();
    page.goIdle();
    expect(made.map((w) => w.terminated)).toEqual([true, true]);
    expect(made.flatMap((w) => w.received)).toEqual([{ type: 'warmUp' }, { type: 'warmUp' }]);
  });

  it('does nothing without a page', () => {
    const calls: string[] = [];
    const schedule = new SpareSchedule({ startSpare: () => calls.push('start'), endSpare: () => calls.push('end') }, null);
    schedule.mount()();
    schedule.windowShown();
    expect(calls).toEqual([]);
  });
});
