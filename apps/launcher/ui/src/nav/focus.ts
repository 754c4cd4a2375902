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

/** How far apart two spans are: 0 when they overlap. */
function apart(a0: number, a1: number, b0: number, b1: number): number {
  return Math.max(0, b0 - a1, a0 - b1);
}

/**
 * The index of the box that a move from `from` in `direction` reaches, or -1 when none lies that
 * way. Lower score wins; on equal scores the earlier box keeps its place. The offset across the
 * move is measured between the boxes' edges, not their centres: a narrow control beside the
 * focused one must not lose to a wide one far beyond it only because the wide one's centre
 * happens to line up.
 */
export function pickTarget(from: Box, boxes: readonly Box[], direction: Direction): number {
  let best = -1;
  let bestScore = Infinity;
  boxes.forEach((box, index) => {
    let gap: number;
    let cross: number;
    switch (direction) {
      case 'up':
        if (box.bottom > from.top + overlap) return;
        gap = from.top - box.bottom;
        cross = apart(from.left, from.right, box.left, box.right);
        break;
      case 'down':
        if (box.top < from.bottom - overlap) return;
        gap = box.top - from.bottom;
        cross = apart(from.left, from.right, box.left, box.right);
        break;
      case 'left':
        if (box.right > from.left + overlap) return;
        gap = from.left - box.right;
        cross = apart(from.top, from.bottom, box.top, box.bottom);
        break;
      case 'right':
        if (box.left < from.right - overlap) return;
        gap = box.left - from.right;
        cross = apart(from.top, from.bottom, box.top, box.bottom);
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
    // An element without a box (display: none on it or on a parent) measures 0 by 0, so of its
    // computed style only the visibility is left to read.
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    if (getComputedStyle(element).visibility === 'hidden') continue;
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
 * True when nothing has the focus: it fell to the body, as it does when the focused control is
 * removed or disabled.
 */
export function focusLost(doc: Document = document): boolean {
  return focusedElement(doc) === null;
}

/** The page's own content: where the fallbacks look, and what Up and Down keep to. */
function mainOf(doc: Document): HTMLElement | null {
  return doc.querySelector('main');
}

/** Focuses `target` and scrolls it, if need be, just into view. */
function focusInView(target: HTMLElement): void {
  target.focus({ preventScroll: true });
  target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

/**
 * Moves the focus one step in `direction`. With nothing suitable focused it focuses the page's
 * `data-autofocus` element; when that one cannot take the focus (a disabled main button) it
 * falls back to the first candidate of the page's own content, and when that has none the focus
 * stays where it is. The rail, the banner and the title bar are never the fallback: a button
 * there is one the player did not ask for, and the next A would press it. Returns false when
 * nothing was found to focus.
 */
export function moveFocus(direction: Direction, doc: Document = document): boolean {
  const candidates = collect(doc);
  const current = focusedElement(doc);
  const here = candidates.find((c) => c.element === current);
  if (here === undefined) {
    const wanted = scopeOf(doc).querySelector<HTMLElement>('[data-autofocus]');
    if (wanted === null) {
      const first = candidates[0]?.element;
      if (first === undefined) return false;
      first.focus({ preventScroll: true });
      return true;
    }
    wanted.focus({ preventScroll: true });
    if (doc.activeElement === wanted) return true;
    const main = mainOf(doc);
    const inside = candidates.find((c) => main !== null && main.contains(c.element))?.element;
    if (inside === undefined) return false;
    inside.focus({ preventScroll: true });
    return true;
  }
  const others = candidates.filter((c) => c !== here);
  // Up and Down from the page's content stay in it while it has a control that way: the rail
  // lies to the Left, and the banner above is no step of the page.
  const main = mainOf(doc);
  let pool = others;
  if ((direction === 'up' || direction === 'down') && main !== null && main.contains(here.element)) {
    const inMain = others.filter((c) => main.contains(c.element));
    if (pickTarget(here.box, inMain.map((c) => c.box), direction) >= 0) pool = inMain;
  }
  const index = pickTarget(
    here.box,
    pool.map((c) => c.box),
    direction,
  );
  if (index < 0) return false;
  focusInView(pool[index]!.element);
  return true;
}

/**
 * Gives the focus to the first control at or after `start` in document order, for a control
 * that has just taken the place of the focused one. Returns false when there is none.
 */
export function focusFrom(start: Element, doc: Document = document): boolean {
  // What lies inside `start` follows it in document order too.
  const after = (e: Element) => (start.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const target = collect(doc).find((c) => c.element === start || after(c.element))?.element;
  if (target === undefined) return false;
  focusInView(target);
  return true;
}
