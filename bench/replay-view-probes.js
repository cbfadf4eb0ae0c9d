// In-page probes of the replay view benchmarks; Chromium's and the desktop program's drivers both send this text.

/** The page's animation frame stamps over `span` ms. */
function frameStamps(span) {
  return new Promise((done) => {
    const seen = [];
    const start = performance.now();
    const tick = (now) => {
      seen.push(now);
      if (now - start < span) requestAnimationFrame(tick);
      else done(seen);
    };
    requestAnimationFrame(tick);
  });
}

/** From a click on `sel` (the timeline at `x` of its width) to the first frame that shows a new replay clock. */
function clickToFrame(sel, x) {
  return new Promise((done) => {
    const clock = document.querySelector('[data-testid=replay-clock]');
    const before = clock.textContent;
    const el = document.querySelector(sel);
    const t0 = performance.now();
    const seen = new MutationObserver(() => {
      if (clock.textContent === before) return;
      seen.disconnect();
      // The frame's style, layout and paint run after its animation frame callbacks: stop in a task queued
      // from there, so the figure holds the drawing of the frame too.
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => done(performance.now() - t0);
        ch.port2.postMessage(0);
      });
    });
    seen.observe(clock, { childList: true, characterData: true, subtree: true });
    if (el.classList.contains('chart')) {
      const r = el.getBoundingClientRect();
      el.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + r.width * x, clientY: r.top + 5 }));
    } else el.click();
  });
}

/**
 * A click as `clickToFrame` makes it, split where the page's thread spends it: the click's script and the
 * updates it queued (to the end of their microtasks), its style and layout (forced right after them, as nothing
 * writes again before the frame), the wait for the frame, and the frame's own work to its end (the paint).
 */
function clickParts(sel, x) {
  return new Promise((done) => {
    const clock = document.querySelector('[data-testid=replay-clock]');
    const before = clock.textContent;
    const el = document.querySelector(sel);
    const at = { t0: performance.now() };
    let settle = Promise.resolve();
    for (let k = 0; k < 8; k++) settle = settle.then(() => 0);
    requestAnimationFrame(() => {
      at.frame = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const end = performance.now();
        done({
          total: end - at.t0,
          script: at.script - at.t0,
          layout: at.laid - at.script,
          wait: at.frame - at.laid,
          paint: end - at.frame,
          moved: clock.textContent !== before,
        });
      };
      ch.port2.postMessage(0);
    });
    if (el.classList.contains('chart')) {
      const r = el.getBoundingClientRect();
      el.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: r.left + r.width * x, clientY: r.top + 5 }));
    } else el.click();
    // Queued after the click's own microtasks (the view's updates), so it runs once they are done.
    queueMicrotask(() =>
      settle.then(() => {
        at.script = performance.now();
        void document.documentElement.offsetHeight;
        at.laid = performance.now();
      }),
    );
  });
}

/**
 * The frame stamps over `span` ms, and the script time inside those frames: each animation frame callback
 * and the microtasks it queues (where the view's updates run). For an engine without a CPU profile to ask.
 */
function frameStampsAndScript(span) {
  return new Promise((done) => {
    const raf = window.requestAnimationFrame;
    let script = 0;
    window.requestAnimationFrame = (cb) =>
      raf.call(window, (now) => {
        const t0 = performance.now();
        cb(now);
        // The updates the callback queued have run a few microtask hops later.
        Promise.resolve().then(() => 0).then(() => 0).then(() => 0).then(() => (script += performance.now() - t0));
      });
    const seen = [];
    const start = performance.now();
    const tick = (now) => {
      seen.push(now);
      if (now - start < span) raf.call(window, tick);
      else {
        window.requestAnimationFrame = raf;
        done({ stamps: seen, script });
      }
    };
    raf.call(window, tick);
  });
}

/** `count` tiny red marks spread over the replay's visible area, and the size of that area. */
function placeMarks(count) {
  const view = document.querySelector('[data-testid=replay]').getBoundingClientRect();
  const left = Math.max(0, view.left);
  const top = Math.max(0, view.top);
  const width = Math.max(1, Math.min(innerWidth, view.right) - left - 6);
  const height = Math.max(1, Math.min(innerHeight, view.bottom) - top - 6);
  const marks = [];
  for (let i = 0; i < count; i++) {
    const m = document.createElement('div');
    const x = left + ((i * 0.618) % 1) * width;
    const y = top + (count > 1 ? i / (count - 1) : 0.5) * height;
    m.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:6px;height:6px;z-index:2147483647;pointer-events:none;background:red`;
    document.body.append(m);
    marks.push(m);
  }
  return { marks, width, height };
}

/**
 * The frame stamps over `span` ms while `count` tiny marks spread over the replay's visible area change colour on
 * every frame, the view itself still. An engine that paints the union of many changed places as one rectangle
 * repaints the whole area each frame: what a frame costs there before the replay does any work of its own.
 */
function repaintMarks(count, span) {
  const { marks, width, height } = placeMarks(count);
  return new Promise((done) => {
    const seen = [];
    const start = performance.now();
    const tick = (now) => {
      seen.push(now);
      for (const m of marks) m.style.background = seen.length % 2 ? 'red' : 'blue';
      if (now - start < span) requestAnimationFrame(tick);
      else {
        for (const m of marks) m.remove();
        done({ stamps: seen, script: 0, area: `${Math.round(width + 6)}×${Math.round(height + 6)}` });
      }
    };
    requestAnimationFrame(tick);
  });
}

/**
 * A click's floor with the seek's content: from a click to its frame, where the click only asks for the replay's
 * whole box to be repainted (an inset shadow of no colour comes or goes, so no pixel changes). The frame draws the
 * same area with the same content a seek's frame draws, with no script, style or layout of the view's own.
 */
function repaintSameClick() {
  const view = document.querySelector('[data-testid=replay]');
  const target = document.createElement('div');
  document.body.append(target);
  target.addEventListener('click', () => {
    view.style.boxShadow = 'inset 0 0 0 1px transparent';
  });
  return timeClick(target, () => {
    view.style.boxShadow = '';
    target.remove();
  });
}

/** From `target`'s click to the end of its frame, once what stands is drawn and settled; `after` tidies up. */
function timeClick(target, after) {
  return new Promise((done) => {
    requestAnimationFrame(() =>
      setTimeout(() => {
        const t0 = performance.now();
        target.click();
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => {
            const ms = performance.now() - t0;
            after();
            done(ms);
          };
          ch.port2.postMessage(0);
        });
      }, 50),
    );
  });
}

/**
 * The places the playing view changes per animation frame over `span` ms: the outermost elements whose text,
 * attributes or children changed in that frame (a change inside an element already counted is no new place).
 */
async function placesPerFrame(span) {
  const root = document.querySelector('[data-testid=replay]');
  const frames = await recordFrames(root, span);
  // The first frame holds only what changed since the recording began.
  return frames.slice(1).map((changes) => {
    const touched = new Set(changes.map((c) => (c.node.nodeType === Node.ELEMENT_NODE ? c.node : c.node.parentElement)));
    let places = 0;
    for (const el of touched) {
      let up = el?.parentElement;
      while (up && up !== root && !touched.has(up)) up = up.parentElement;
      if (el && (!up || up === root)) places++;
    }
    return places;
  });
}

/**
 * A click's floor: from a click on nothing to its frame, where `count` tiny marks spread over the replay's
 * visible area change colour at the click. No script and no layout of the view's own: the engine repaints
 * the union of the changed places, the area a seek repaints.
 */
function repaintClick(count) {
  const { marks } = placeMarks(count);
  const target = document.createElement('div');
  document.body.append(target);
  target.addEventListener('click', () => {
    for (const m of marks) m.style.background = 'blue';
  });
  // The marks drawn first, then settled, so the measured frame repaints only their change.
  return timeClick(target, () => {
    for (const m of marks) m.remove();
    target.remove();
  });
}

/** Plays `span` ms of frames and keeps, per frame, the final text, attributes and children of what changed. */
function recordFrames(root, span) {
  return new Promise((done) => {
    const frames = [];
    let touched = new Map();
    const note = (records) => {
      for (const r of records) {
        const was = touched.get(r.target) ?? { attrs: new Set(), kids: false, text: false };
        if (r.type === 'attributes') was.attrs.add(r.attributeName);
        else if (r.type === 'childList') was.kids = true;
        else was.text = true;
        touched.set(r.target, was);
      }
    };
    const seen = new MutationObserver(note);
    seen.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    const start = performance.now();
    const tick = (now) => {
      // A task queued from the frame runs once the view's updates for it are done.
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        note(seen.takeRecords());
        const changes = [];
        for (const [node, what] of touched) {
          const c = { node };
          if (what.text) c.text = node.data;
          if (what.attrs.size) c.attrs = [...what.attrs].map((a) => [a, node.getAttribute(a)]);
          if (what.kids) c.kids = [...node.childNodes];
          changes.push(c);
        }
        touched = new Map();
        frames.push(changes);
        if (now - start < span) requestAnimationFrame(tick);
        else {
          seen.disconnect();
          done(frames);
        }
      };
      ch.port2.postMessage(0);
    };
    requestAnimationFrame(tick);
  });
}
