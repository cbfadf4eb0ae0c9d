// In-page probes for the replay view's floor: what the playing view changes in the page, recorded frame by
// frame (`recordFrames`, with the shared probes), is applied again from the recording with the view paused, so
// the engine draws the same frames with next to no script. The driver reads the renderer's CPU around each.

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
