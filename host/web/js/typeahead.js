// Keys typed ahead. While the page waits for the host (an event in flight,
// or the state it answered with not drawn yet), the keys the user types are
// held; once the page has drawn what came before them they are applied in
// order, each to what has the focus then, as if typed at that moment: the
// cell an earlier Tab began, the dialog an earlier Enter opened. So a paste
// or a keyboard macro does what the same keys typed slowly do.

const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph']);
// Held keys are let go after this long without an answer, rather than never.
const GIVE_UP_MS = 5000;

export class TypeAhead {
  // waiting(): true while keys must wait.
  constructor(waiting) {
    this.waiting = waiting;
    this.held = [];
    this.heldSince = 0;
    this.timer = 0;
    // Before every other listener: a window listener in the capture phase.
    window.addEventListener('keydown', (e) => this.capture(e), true);
  }

  capture(e) {
    if (!e.isTrusted || MODIFIERS.has(e.key) || e.isComposing) return;
    if (!this.held.length && !this.waiting()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (!this.held.length) this.heldSince = Date.now();
    const { key, code, shiftKey, ctrlKey, altKey, metaKey } = e;
    this.held.push({ key, code, shiftKey, ctrlKey, altKey, metaKey });
    this.later();
  }

  // Applies the held keys once the page is ready for them; call when an
  // event was answered or a state drawn.
  later() {
    clearTimeout(this.timer);
    if (!this.held.length) return;
    // After the tasks already queued: an answer's own continuations (the
    // next event of an edit) come first.
    this.timer = setTimeout(() => this.drain(), 0);
  }

  // One key at a time: a handler may send its event only after a few steps
  // of its own, so the next key waits a task and asks again.
  drain() {
    if (!this.held.length) return;
    const stuck = Date.now() - this.heldSince > GIVE_UP_MS;
    if (stuck || !this.waiting()) {
      this.apply(this.held.shift());
      this.heldSince = Date.now();
      this.timer = setTimeout(() => this.drain(), 0);
    } else {
      this.timer = setTimeout(() => this.drain(), 50);
    }
  }

  // The key as its own listeners see it, then what the browser would do
  // with it when nobody took it.
  apply(k) {
    const target = document.activeElement || document.body;
    const event = new KeyboardEvent('keydown', { ...k, bubbles: true, cancelable: true, composed: true });
    if (!target.dispatchEvent(event)) return;
    defaultAction(target, k);
  }
}

function isTextField(n) {
  return n instanceof HTMLInputElement && ['text', 'search', ''].includes(n.type) && !n.readOnly && !n.disabled;
}

function edit(input, text, start, end) {
  input.setRangeText(text, start, end, 'end');
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

// The next (or previous) stop of the Tab order after the element: positive
// tab indexes first, then the rest in document order.
function tabStop(from, back) {
  const stops = [...document.querySelectorAll(
    'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]')]
    .filter((n) => n.tabIndex >= 0 && !n.closest('[inert]') && !n.closest('[hidden]') && n.getClientRects().length > 0);
  const ordered = [...stops.filter((n) => n.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex),
    ...stops.filter((n) => n.tabIndex === 0)];
  if (!ordered.length) return null;
  const at = ordered.indexOf(from);
  if (at < 0) return ordered[back ? ordered.length - 1 : 0];
  return ordered[(at + (back ? -1 : 1) + ordered.length) % ordered.length];
}

function defaultAction(target, k) {
  const plain = !k.ctrlKey && !k.metaKey && !k.altKey;
  if (k.key === 'Tab' && !k.ctrlKey && !k.metaKey && !k.altKey) {
    tabStop(target, k.shiftKey)?.focus();
    return;
  }
  if (isTextField(target)) {
    const start = target.selectionStart ?? target.value.length;
    const end = target.selectionEnd ?? start;
    const length = target.value.length;
    if (k.key.length === 1 && plain) edit(target, k.key, start, end);
    else if (k.key === 'Backspace') edit(target, '', start === end ? Math.max(0, start - 1) : start, end);
    else if (k.key === 'Delete') edit(target, '', start, start === end ? Math.min(length, end + 1) : end);
    else if (k.key === 'ArrowLeft') target.setSelectionRange(Math.max(0, start - (start === end ? 1 : 0)), Math.max(0, start - (start === end ? 1 : 0)));
    else if (k.key === 'ArrowRight') target.setSelectionRange(Math.min(length, end + (start === end ? 1 : 0)), Math.min(length, end + (start === end ? 1 : 0)));
    else if (k.key === 'Home') target.setSelectionRange(0, 0);
    else if (k.key === 'End') target.setSelectionRange(length, length);
    else if ((k.key === 'a' || k.key === 'A') && (k.ctrlKey || k.metaKey)) target.select();
    return;
  }
  const pressable = target instanceof HTMLButtonElement ||
    (target instanceof HTMLInputElement && (target.type === 'checkbox' || target.type === 'radio'));
  if (pressable && plain && (k.key === ' ' || (k.key === 'Enter' && target instanceof HTMLButtonElement))) target.click();
}
