// A context menu of the page's own, opened by a right-click: a list of
// items ({label, enabled, run}, or {separator: true}) at the pointer. ↑ ↓
// choose, Enter takes, Esc or a click elsewhere closes it. Only one is open.
let open = null;

export function closeContextMenu() {
  if (!open) return;
  open.host.remove();
  const back = open.returnFocus;
  open = null;
  if (back && back.isConnected) back.focus({ preventScroll: true });
}

export function showContextMenu({ x, y, items, label = 'Context menu' }) {
  closeContextMenu();
  const host = document.createElement('div');
  host.className = 'context-host';
  const scrim = document.createElement('div');
  scrim.className = 'menu-scrim';
  const list = document.createElement('ul');
  list.className = 'menu context-menu';
  list.setAttribute('role', 'menu');
  list.setAttribute('aria-label', label);
  list.tabIndex = -1;
  const entries = [];
  for (const item of items) {
    const li = document.createElement('li');
    if (item.separator) {
      li.className = 'menu-separator';
      li.setAttribute('role', 'separator');
      list.appendChild(li);
      continue;
    }
    li.className = 'menu-item';
    li.setAttribute('role', 'menuitem');
    li.textContent = item.label;
    if (!item.enabled) li.setAttribute('aria-disabled', 'true');
    const index = entries.length;
    li.addEventListener('pointerenter', () => activate(index));
    li.addEventListener('click', () => take(index));
    entries.push({ li, item });
    list.appendChild(li);
  }
  let active = -1;
  const activate = (i) => {
    active = i;
    entries.forEach((e, k) => e.li.classList.toggle('is-active', k === i));
  };
  const take = (i) => {
    const e = entries[i];
    if (!e || !e.item.enabled) return;
    closeContextMenu();
    e.item.run();
  };
  list.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Escape') {
      e.preventDefault();
      closeContextMenu();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const d = e.key === 'ArrowDown' ? 1 : -1;
      for (let k = 1; k <= entries.length; k++) {
        const i = (active + d * k + entries.length * 2) % entries.length;
        if (entries[i].item.enabled) return activate(i);
      }
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      take(active);
    }
  });
  scrim.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    closeContextMenu();
  });
  scrim.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    closeContextMenu();
  });
  host.append(scrim, list);
  document.body.appendChild(host);
  open = { host, returnFocus: document.activeElement };
  const w = list.offsetWidth, h = list.offsetHeight;
  list.style.left = `${Math.min(Math.max(4, x), window.innerWidth - w - 4)}px`;
  list.style.top = `${Math.min(Math.max(4, y), window.innerHeight - h - 4)}px`;
  list.focus({ preventScroll: true });
  const first = entries.findIndex((e) => e.item.enabled);
  if (first >= 0) activate(first);
}
