// Spatial focus movement: the focus goes to the control that lies nearest on screen in the
// pressed direction, whatever the document order.

export type Direction = 'up' | 'down' | 'left' | 'right';

export const focusableSelector = [
  'button:not([disabled])',
  '[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/** A box in viewport coordinates, as getBoundingClientRect gives it. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** How far a box may reach back over the focused one and still count as lying beyond it. */
const overlap = 2;
const crossWeight = 2.2;

/**
 * The index of the box that a move from `from` in `direction` reaches, or -1 when none lies that
 * way. Lower score wins; on equal scores the earlier box keeps its place.
 */
export function pickTarget(from: Box, boxes: readonly Box[], direction: Direction): number {
  const cx = (from.left + from.right) / 2;
  const cy = (from.top + from.bottom) / 2;
  let best = -1;
  let bestScore = Infinity;
  boxes.forEach((box, index) => {
    const dx = (box.left + box.right) / 2 - cx;
    const dy = (box.top + box.bottom) / 2 - cy;
    let gap: number;
    let cross: number;
    switch (direction) {
      case 'up':
        if (box.bottom > from.top + overlap) return;
        gap = from.top - box.bottom;
        cross = Math.abs(dx);
        break;
      case 'down':
        if (box.top < from.bottom - overlap) return;
        gap = box.top - from.bottom;
        cross = Math.abs(dx);
        break;
      case 'left':
        if (box.right > from.left + overlap) return;
        gap = from.left - box.right;
        cross = Math.abs(dy);
        break;
      case 'right':
        if (box.left < from.right - overlap) return;
        gap = box.left - from.right;
        cross = Math.abs(dy);
        break;
    }
    const score = Math.max(0, gap) + crossWeight * cross;
    if (score < bestScore) {
      best = index;
      bestScore = score;
    }
  });
  return best;
}

function scopeOf(doc: Document): ParentNode {
  const scopes = doc.querySelectorAll('[data-nav-scope]');
  return scopes.length > 0 ? scopes[scopes.length - 1]! : doc;
}

interface Candidate {
  element: HTMLElement;
  box: DOMRect;
}

/** The candidates with their boxes, each box read once per move. */
function collect(doc: Document): Candidate[] {
  const found: Candidate[] = [];
  for (const element of scopeOf(doc).querySelectorAll<HTMLElement>(focusableSelector)) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const style = getComputedStyle(element);
    if (style.visibility === 'hidden' || style.display === 'none') continue;
    if (element.closest('[data-nav-skip]') !== null) continue;
    found.push({ element, box });
  }
  return found;
}

/** The elements a move may reach, read afresh from the page in document order. */
export function navCandidates(doc: Document = document): HTMLElement[] {
  return collect(doc).map((c) => c.element);
}

function focusedElement(doc: Document): Element | null {
  const active = doc.activeElement;
  return active === null || active === doc.body ? null : active;
}

/**
 * Moves the focus one step in `direction`. With nothing suitable focused it focuses the page's
 * `data-autofocus` element, or the first candidate when that one cannot take the focus (a
 * disabled main button would otherwise leave the pad with nothing focused at all). Returns false
 * when nothing was found to focus.
 */
export function moveFocus(direction: Direction, doc: Document = document): boolean {
  const candidates = collect(doc);
  const current = focusedElement(doc);
  const here = candidates.find((c) => c.element === current);
  if (here === undefined) {
    const wanted = scopeOf(doc).querySelector<HTMLElement>('[data-autofocus]');
    if (wanted !== null) {
      wanted.focus({ preventScroll: true });
      if (doc.activeElement === wanted) return true;
    }
    const first = candidates[0]?.element;
    if (first === undefined) return false;
    first.focus({ preventScroll: true });
    return true;
  }
  const others = candidates.filter((c) => c !== here);
  const index = pickTarget(
    here.box,
    others.map((c) => c.box),
    direction,
  );
  if (index < 0) return false;
  const target = others[index]!.element;
  target.focus({ preventScroll: true });
  target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  return true;
}
