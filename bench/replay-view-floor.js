// In-page probes for the replay view's floor: what the playing view changes in the page is recorded frame by
// frame, then the same changes are applied from the recording with the view paused, so the engine draws the
// same frames with next to no script. The driver reads the renderer's CPU around each.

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

/** One recorded frame's changes, each only where the page differs. */
function applyFrame(changes) {
  for (const c of changes) {
    if (c.text !== undefined && c.node.data !== c.text) c.node.data = c.text;
    if (c.attrs) {
      for (const [name, value] of c.attrs) {
        if (c.node.getAttribute(name) === value) continue;
        if (value === null) c.node.removeAttribute(name);
        else c.node.setAttribute(name, value);
      }
    }
    if (c.kids) {
      const keep = new Set(c.kids);
      for (const n of [...c.node.childNodes]) if (!keep.has(n)) n.remove();
      let at = c.node.firstChild;
      for (const n of c.kids) {
        if (at === n) at = at.nextSibling;
        else c.node.insertBefore(n, at);
      }
    }
  }
}

/** Applies the recorded frames one per animation frame; the stamps of the frames drawn. */
function replayFrames(frames) {
  applyFrame(frames[0] ?? []);
  return new Promise((done) => {
    const stamps = [];
    let k = 1;
    const tick = (now) => {
      stamps.push(now);
      if (k < frames.length) {
        applyFrame(frames[k++]);
        requestAnimationFrame(tick);
      } else done(stamps);
    };
    requestAnimationFrame(tick);
  });
}
