// Where each dialog was left and at what size, per dialog (its interface
// file), in the page's local storage, so that it reopens so. A stored value
// that cannot be read is ignored.
const KEY = 'zk.dialog.';

export function rememberedWindow(name) {
  try {
    const v = JSON.parse(localStorage.getItem(KEY + name) || 'null');
    if (!v || typeof v !== 'object') return null;
    const n = (x) => (Number.isFinite(x) ? x : 0);
    return { x: n(v.x), y: n(v.y), w: Math.max(0, n(v.w)), h: Math.max(0, n(v.h)) };
  } catch (e) {
    return null;
  }
}

export function rememberWindow(name, { x, y, w, h }) {
  try {
    localStorage.setItem(KEY + name, JSON.stringify({ x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) }));
  } catch (e) { /* storage full or disabled: the dialog opens centred next time */ }
}
