// A small tip over (or under) an element while it is hovered or focused; used as a Svelte action.

const GAP = 6;
const EDGE = 4;

export interface TipRect {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

/** Above the element, or below it when above would come within 4 px of the window top; clamped sideways. */
export function tipPosition(el: TipRect, tipWidth: number, tipHeight: number, windowWidth: number): { top: number; left: number } {
  let top = el.top - tipHeight - GAP;
  if (top < EDGE) top = el.bottom + GAP;
  const centred = el.left + el.width / 2 - tipWidth / 2;
  const left = Math.max(EDGE, Math.min(centred, windowWidth - tipWidth - EDGE));
  return { top: Math.round(top), left: Math.round(left) };
}

export function hoverTip(node: HTMLElement, text: string | null | undefined) {
  let current = text ?? '';
  let tip: HTMLElement | null = null;
  const doc = node.ownerDocument;
  const win = doc.defaultView!;

  const place = () => {
    if (!tip) return;
    const r = node.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const { top, left } = tipPosition(r, t.width, t.height, win.innerWidth);
    tip.style.top = `${top}px`;
    tip.style.left = `${left}px`;
  };

  const hide = () => {
    if (!tip) return;
    tip.remove();
    tip = null;
    win.removeEventListener('scroll', place, true);
    win.removeEventListener('resize', place);
  };

  const show = () => {
    if (current === '') return;
    if (!tip) {
      tip = doc.createElement('div');
      tip.className = 'app-tip';
      tip.setAttribute('role', 'tooltip');
      Object.assign(tip.style, { position: 'fixed', zIndex: '2147483647', pointerEvents: 'none', maxWidth: '280px', top: '0px', left: '0px' });
      doc.body.appendChild(tip);
      // Capture: scrolling of any ancestor moves the element.
      win.addEventListener('scroll', place, true);
      win.addEventListener('resize', place);
    }
    tip.textContent = current;
    place();
  };

  node.addEventListener('pointerenter', show);
  node.addEventListener('focusin', show);
  node.addEventListener('pointerleave', hide);
  node.addEventListener('focusout', hide);

  return {
    update(next: string | null | undefined) {
      current = next ?? '';
      if (current === '') hide();
      else if (tip) show();
    },
    destroy() {
      hide();
      node.removeEventListener('pointerenter', show);
      node.removeEventListener('focusin', show);
      node.removeEventListener('pointerleave', hide);
      node.removeEventListener('focusout', hide);
    },
  };
}
