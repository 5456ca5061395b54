// The modal stack, rendered from the toolkit's snapshot and the interface
// files: dialog windows with their views placed at their frames, alerts,
// task dialogs and pop-up menus. Every act goes to the host as an event;
// the page changes nothing by itself but the text typed into a cell.
import { rememberedWindow, rememberWindow } from './window_memory.js';
import { t } from './texts.js';
import { Grid } from './grid.js';
import { showContextMenu } from './context_menu.js';

const FOCUSABLE = 'button:not([disabled]):not([tabindex="-1"]), input:not([disabled]):not([tabindex="-1"]), [tabindex]:not([tabindex="-1"])';

export class ModalLayer {
  constructor(layer, { send, rawSend, openHelp, toast, loadInterface }) {
    this.layer = layer;
    this.send = send;
    this.rawSend = rawSend || send;
    this.openHelp = openHelp;
    this.toast = toast;
    this.loadInterface = loadInterface;
    this.views = [];          // one renderer per modal of the stack (not the prompt nor a question)
    this.stack = [];
    this.backdrop = document.createElement('div');
    this.backdrop.className = 'modal-backdrop';
    document.addEventListener('keydown', (e) => this.keydown(e), true);
    document.addEventListener('focusin', (e) => this.keepFocus(e));
  }

  get open() {
    return this.views.length > 0;
  }

  top() {
    return this.views[this.views.length - 1] || null;
  }

  // stack: the snapshot's "stack", bottom first.
  async update(stack) {
    this.stack = stack;
    const shown = [];
    stack.forEach((m, index) => {
      if (m.kind !== 'prompt' && m.kind !== 'input') shown.push({ m, index });
    });
    // Keep the renderers of modals that are still the same; drop the rest.
    let keep = 0;
    while (keep < this.views.length && keep < shown.length && this.views[keep].matches(shown[keep].m, shown[keep].index)) keep++;
    for (const v of this.views.splice(keep)) v.remove();
    for (let i = keep; i < shown.length; i++) {
      const { m, index } = shown[i];
      const target = { depth: index + 1, kind: m.kind };
      const ctx = { send: (ev) => this.send({ ...ev, target }), sendRaw: (ev) => this.rawSend(ev), openHelp: this.openHelp, toast: this.toast, layer: this.layer, level: i };
      let view;
      if (m.kind === 'window') view = new WindowView(m, index, ctx, await this.loadInterface(m.interface));
      else if (m.kind === 'alert') view = new AlertView(m, index, ctx);
      else if (m.kind === 'task') view = new TaskView(m, index, ctx);
      else if (m.kind === 'menu') view = new MenuView(m, index, ctx, this.views);
      else continue;
      this.views.push(view);
    }
    // The backdrop sits under the bottom window; every modal but the top is
    // inert (before the views are drawn, so that the top one can take the focus).
    if (this.views.length) {
      if (!this.backdrop.isConnected) this.layer.prepend(this.backdrop);
    } else this.backdrop.remove();
    this.views.forEach((v, i) => v.setActive(i === this.views.length - 1));
    shown.forEach(({ m }, i) => {
      if (i < this.views.length) this.views[i].update(m);
    });
    const top = this.top();
    if (top && !top.root.contains(document.activeElement)) top.focusFirst();
  }

  keepFocus(e) {
    const top = this.top();
    if (!top || top.root.contains(e.target)) return;
    if (this.layer.contains(e.target) || document.getElementById('app').contains(e.target)) top.focusFirst();
  }

  keydown(e) {
    const top = this.top();
    if (!top) return;
    if (e.key === 'Tab') {
      // As the desktop does: a radio group is one stop, at its chosen button.
      const tabStop = (n) => n.type !== 'radio' || n.checked ||
        !n.closest('[role="radiogroup"]').querySelector('input[type="radio"]:checked');
      // In the order they are seen, top to bottom and left to right, so a
      // radio group at the top of a dialog comes first.
      const place = (n) => n.getBoundingClientRect();
      const items = [...top.root.querySelectorAll(FOCUSABLE)]
        .filter((n) => n.offsetParent !== null && !n.closest('[inert]') && tabStop(n))
        .map((n) => ({ n, r: place(n.closest('[role="radiogroup"]') || n) }))
        .sort((a, b) => (Math.abs(a.r.top - b.r.top) > 4 ? a.r.top - b.r.top : a.r.left - b.r.left))
        .map(({ n }) => n);
      if (!items.length) return;
      const at = items.indexOf(document.activeElement);
      const next = e.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at < 0 || at === items.length - 1 ? 0 : at + 1);
      e.preventDefault();
      items[next].focus();
      return;
    }
    top.keydown(e);
  }
}

// A radio label longer than the room its frame gives (a German one) takes a
// smaller type rather than being cut or running into the view below.
function fitRadioLabels(group) {
  requestAnimationFrame(() => {
    for (const label of group.querySelectorAll('.radio')) {
      let size = parseFloat(getComputedStyle(label).fontSize);
      while (label.scrollWidth > label.clientWidth + 1 && size > 10) {
        size -= 0.5;
        label.style.fontSize = `${size}px`;
      }
    }
  });
}

// --- Geometry --------------------------------------------------------------------
// Frames are [x, y, w, h] in the superview, y up; CSS wants top-left.
function frameOf(snapshotView, fileView) {
  const f = (snapshotView && snapshotView.frame) || (fileView && fileView.frame) || [0, 0, 0, 0];
  if (Array.isArray(f)) return { x: f[0], y: f[1], w: f[2], h: f[3] };
  return { x: f.x || 0, y: f.y || 0, w: f.width || f.w || 0, h: f.height || f.h || 0 };
}

function place(node, frame, parentHeight) {
  node.style.left = `${frame.x}px`;
  node.style.top = `${parentHeight - frame.y - frame.h}px`;
  node.style.width = `${frame.w}px`;
  node.style.height = `${frame.h}px`;
}

function button(text, cls = 'button') {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.textContent = text;
  return b;
}

let uid = 0;
const nextId = (p) => `${p}-${++uid}`;

// --- Base ----------------------------------------------------------------------------
class ModalView {
  constructor(m, index, ctx) {
    this.m = m;
    this.index = index;
    this.ctx = ctx;
    this.root = null;
  }
  matches(m, index) {
    return index === this.index && m.kind === this.m.kind && this.identity(m) === this.identity(this.m);
  }
  identity(m) {
    return m.kind;
  }
  remove() {
    if (this.root) this.root.remove();
  }
  update(m) {
    this.m = m;
  }
  mount(root) {
    this.root = root;
    this.positionWindow(root);
    this.ctx.layer.appendChild(root);
  }
  setActive(active) {
    if (!this.root) return;
    this.root.inert = !active;
    this.root.classList.toggle('is-covered', !active);
  }
  focusFirst() {
    const n = this.root && this.root.querySelector(FOCUSABLE);
    if (n) n.focus();
    else if (this.root) this.root.focus();
  }
  keydown() {}
  positionWindow(node) {
    // Nested windows step down and right a little so the stack shows; a
    // window moved by its title bar keeps where the user put it.
    const shift = this.ctx.level * 26;
    const moved = this.moved || { x: 0, y: 0 };
    node.style.transform = `translate(calc(-50% + ${shift + moved.x}px), calc(-50% + ${shift + moved.y}px))`;
  }
  // Dragging the title bar moves the window.
  movableBy(bar) {
    bar.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 || e.target.closest('button')) return;
      const moved = this.moved || { x: 0, y: 0 };
      const start = { x: e.clientX - moved.x, y: e.clientY - moved.y };
      bar.setPointerCapture(e.pointerId);
      const move = (ev) => {
        this.moved = { x: ev.clientX - start.x, y: ev.clientY - start.y };
        this.positionWindow(this.root);
      };
      const up = () => {
        bar.removeEventListener('pointermove', move);
        bar.removeEventListener('pointerup', up);
        this.remember?.();
      };
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', up);
    });
  }
}

// --- Dialog window -------------------------------------------------------------------
class WindowView extends ModalView {
  constructor(m, index, ctx, file) {
    super(m, index, ctx);
    this.file = file || { views: [] };
    this.grids = new Map();   // table id -> Grid
    this.extra = 0;           // how much wider than its frame the window is, for its tables
    this.extraH = 0;          // how much taller, once the user made it so
    this.grown = 0;           // of extra, what the user added by resizing
    const kept = rememberedWindow(m.interface);
    if (kept) {
      this.moved = { x: kept.x, y: kept.y };
      this.grown = kept.w;
      this.extra = kept.w;
      this.extraH = kept.h;
    }
    this.root = document.createElement('div');
    this.root.className = 'window';
    this.root.setAttribute('role', 'dialog');
    this.root.setAttribute('aria-modal', 'true');
    this.root.tabIndex = -1;
    this.root.dataset.interface = m.interface;
    const titleId = nextId('title');
    this.root.setAttribute('aria-labelledby', titleId);
    const bar = document.createElement('div');
    bar.className = 'window-titlebar';
    this.title = document.createElement('div');
    this.title.className = 'window-title';
    this.title.id = titleId;
    bar.appendChild(this.title);
    this.helpButton = button('?', 'button button-help');
    this.helpButton.title = t('Help');
    this.helpButton.setAttribute('aria-label', t('Help'));
    this.helpButton.addEventListener('click', () => this.help());
    bar.appendChild(this.helpButton);
    this.root.appendChild(bar);
    this.movableBy(bar);
    this.body = document.createElement('div');
    this.body.className = 'window-body';
    this.content = document.createElement('div');
    this.content.className = 'window-content';
    this.body.appendChild(this.content);
    this.root.appendChild(this.body);
    this.resizableBy();
    this.positionWindow(this.root);
    ctx.layer.appendChild(this.root);
    this.nodes = new Map();   // view id -> element
    this.build();
  }

  identity(m) {
    return `window:${m.interface}`;
  }

  // A right-click on a row: what the table's segments and their menus offer
  // there, the row selected first (as a click would) unless it is already.
  async rowMenu(e, grid) {
    const row = grid.rowAt(e);
    e.preventDefault();
    if (row < 0 || !grid.enabled) return;
    const at = { x: e.clientX, y: e.clientY };
    if (!(grid.state.selection || []).includes(row)) {
      const updated = new Promise((resolve) => { this.updated = resolve; setTimeout(resolve, 1500); });
      const r = await grid.select([row]);
      if (!r.accepted) return;
      await updated;
    }
    const items = [];
    const names = { '+': t('Add'), '-': t('Delete'), '−': t('Delete') };
    // A segment without a name of its own (▾) opens the window's menu when
    // the segment does not name one.
    const menus = Object.keys(this.m.menus || {});
    for (const [id, sv] of Object.entries(this.m.views || {})) {
      if (sv.class !== 'ZkSegmentedControl' || sv.hidden) continue;
      const enabled = sv.enabled !== false;
      (sv.segments || []).forEach((g, i) => {
        const menuId = g.menu || (!names[g.label] && menus.length === 1 ? menus[0] : null);
        if (!menuId) {
          const label = names[g.label] || g.label;
          // Delete on a protected row stays on offer, to say why it does not delete.
          const reason = label === t('Delete') ? grid.selectionReason() : '';
          const on = enabled && g.enabled !== false;
          items.push({
            label, enabled: on || !!reason,
            run: () => {
              if (reason) this.ctx.toast(reason, 4000);
              if (on) this.act({ click: id, segment: i });
            },
          });
          return;
        }
        const menu = (this.m.menus || {})[menuId];
        if (!menu) return;
        if (items.length) items.push({ separator: true });
        (menu.items || []).forEach((item, k) => items.push({
          label: item.title, enabled: enabled && g.enabled !== false && item.enabled !== false,
          run: () => this.chooseFromMenu(id, i, k),
        }));
      });
    }
    if (items.some((i) => !i.separator)) showContextMenu({ x: at.x, y: at.y, items, label: t('Actions') });
  }

  // Opens the segment's menu as a click does, then chooses its item.
  async chooseFromMenu(id, segment, item) {
    const r = await this.act({ click: id, segment });
    if (!r || !r.accepted) return;
    const target = { depth: this.index + 2, kind: 'menu' };
    for (let tries = 0; tries < 20; tries++) {
      const answer = await this.ctx.sendRaw({ menu: item, target });
      if (answer.accepted) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  remember() {
    const moved = this.moved || { x: 0, y: 0 };
    rememberWindow(this.m.interface, { x: moved.x, y: moved.y, w: this.grown, h: this.extraH });
  }

  // Edges that resize the window (right, bottom and their corner); the
  // views that reach the window's margins grow with it, the table among them.
  resizableBy() {
    for (const edge of ['right', 'bottom', 'corner']) {
      const grip = document.createElement('div');
      grip.className = `window-resize window-resize-${edge}`;
      grip.setAttribute('aria-hidden', 'true');
      grip.dataset.edge = edge;
      grip.addEventListener('pointerdown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        const start = { x: e.clientX, y: e.clientY, w: this.grown, h: this.extraH, extra: this.extra };
        grip.setPointerCapture(e.pointerId);
        const move = (ev) => {
          // The window is centred on its place: an edge moves half as far
          // as the size changes, so the window moves by half along with it.
          if (edge !== 'bottom') this.grown = Math.max(0, start.w + (ev.clientX - start.x));
          if (edge !== 'right') this.extraH = Math.max(0, start.h + (ev.clientY - start.y));
          this.extra = Math.max(start.extra - start.w + this.grown, this.grown);
          this.content.style.width = `${this.width + this.extra}px`;
          this.content.style.height = `${this.height + this.extraH}px`;
          for (const node of this.nodes.values()) this.placeView(node);
        };
        const up = () => {
          grip.removeEventListener('pointermove', move);
          grip.removeEventListener('pointerup', up);
          this.remember();
        };
        grip.addEventListener('pointermove', move);
        grip.addEventListener('pointerup', up);
      });
      this.root.appendChild(grip);
    }
  }

  help() {
    if (this.m.helpTag) this.ctx.openHelp(this.m.helpTag);
    else this.ctx.toast(t('This dialog has no help page.'));
  }

  build() {
    const frame = frameOf(this.m, this.file.window);
    this.width = frame.w;
    this.height = frame.h;
    this.content.style.width = `${frame.w + this.extra}px`;
    this.content.style.height = `${frame.h + this.extraH}px`;
    const walk = (list, parentEl, parentH, parentClass) => {
      for (const fv of list || []) {
        const el = this.createView(fv, parentClass);
        if (!el) continue;
        el.classList.add('view');
        el.dataset.view = fv.id;
        parentEl.appendChild(el);
        this.nodes.set(fv.id, { el, fv, parentH, parentClass, top: !parentClass });
        if (fv.views && fv.views.length) walk(fv.views, el, frameOf(null, fv).h, fv.class);
      }
    };
    walk(this.file.views, this.content, frame.h, null);
  }

  createView(fv, parentClass) {
    switch (fv.class) {
      case 'ZkTextLabel': {
        const el = document.createElement('div');
        el.className = 'view-label';
        return el;
      }
      case 'ZkButton': {
        const role = fv.role || '';
        const b = button('', role === 'ok' ? 'button button-primary' : (role === 'help' ? 'button button-help' : 'button'));
        if (role === 'help') {
          b.setAttribute('aria-label', t('Help'));
          b.title = t('Help');
          this.helpButton.hidden = true;
        }
        b.addEventListener('click', () => this.buttonClicked(fv.id, role));
        return b;
      }
      case 'ZkSegmentedControl': {
        const el = document.createElement('div');
        el.className = 'segmented';
        el.setAttribute('role', 'toolbar');
        el.addEventListener('keydown', (e) => {
          if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
          const segs = [...el.querySelectorAll('.segment:not(:disabled)')];
          const at = segs.indexOf(document.activeElement);
          if (at < 0) return;
          e.preventDefault();
          const next = segs[(at + (e.key === 'ArrowRight' ? 1 : -1) + segs.length) % segs.length];
          next.focus();
        });
        return el;
      }
      case 'ZkMatrix': {
        const el = document.createElement('div');
        el.className = 'radio-group';
        el.setAttribute('role', 'radiogroup');
        return el;
      }
      case 'ZkTableView': {
        const grid = new Grid(fv, {
          send: (ev) => this.act({ ...ev, view: fv.id }),
          toast: this.ctx.toast,
          inScroll: parentClass === 'ZkScrollView',
        });
        this.grids.set(fv.id, grid);
        grid.root.addEventListener('contextmenu', (e) => this.rowMenu(e, grid));
        return grid.root;
      }
      case 'ZkScrollView': {
        const el = document.createElement('div');
        el.className = 'view-scroll';
        return el;
      }
      default: {
        const el = document.createElement('div');
        return el;
      }
    }
  }

  // Every act of this window goes out after the text typed into a cell, so
  // the host judges what the user sees.
  async act(event) {
    for (const grid of this.grids.values()) {
      if (event.view === grid.id && (event.type !== undefined || event.end || event.abort)) continue;
      await grid.flushTyping();
    }
    return this.ctx.send(event);
  }

  buttonClicked(id, role) {
    if (role === 'help') return this.help();
    if (role === 'ok') return this.act({ ok: true });
    if (role === 'cancel') return this.act({ cancel: true });
    return this.act({ click: id });
  }

  update(m) {
    this.m = m;
    this.title.textContent = m.title || '';
    this.helpButton.disabled = !m.helpTag;
    const views = m.views || {};
    this.width = frameOf(m, this.file.window).w;
    this.height = frameOf(m, this.file.window).h;
    this.content.style.width = `${this.width + this.extra}px`;
    this.content.style.height = `${this.height + this.extraH}px`;
    for (const [id, node] of this.nodes) {
      const { el, fv, parentClass } = node;
      const sv = views[id] || {};
      const frame = frameOf(sv.frame ? sv : null, fv);
      node.frame = frame;
      this.placeView(node);
      el.classList.toggle('view-hidden', !!sv.hidden);
      if (sv.hidden) el.setAttribute('aria-hidden', 'true');
      else el.removeAttribute('aria-hidden');
      const enabled = sv.enabled !== false;
      switch (fv.class) {
        case 'ZkTextLabel':
          el.textContent = sv.text !== undefined ? sv.text : '';
          break;
        case 'ZkButton':
          el.textContent = fv.role === 'help' ? '?' : (sv.title || '');
          el.disabled = !enabled;
          break;
        case 'ZkSegmentedControl':
          this.updateSegments(el, fv, sv, enabled, frame);
          break;
        case 'ZkMatrix':
          this.updateRadios(el, fv, sv, enabled, frame);
          break;
        case 'ZkTableView':
          this.grids.get(id).update(sv, enabled, m.protection);
          break;
        default:
          break;
      }
    }
    this.widenToFit();
    if (this.updated) {
      const done = this.updated;
      this.updated = null;
      done();
    }
  }

  placeView({ el, fv, parentH: givenH, parentClass, frame, top }) {
    const parentH = top ? givenH + this.extraH : givenH;
    if (parentClass === 'ZkScrollView' && fv.class === 'ZkTableView') {
      // A table fills the scroll view that shows it.
      el.style.left = '0'; el.style.top = '0'; el.style.width = '100%'; el.style.height = '100%';
      return;
    }
    const f = parentClass ? frame : this.stretched(frame);
    place(el, f, parentH);
    if (fv.class === 'ZkButton' && fv.role === 'help') {
      // The round help button of desktop dialogs, at the left of its frame.
      const size = Math.min(f.h, 28);
      el.style.width = el.style.height = `${size}px`;
      el.style.top = `${parentH - f.y - f.h + (f.h - size) / 2}px`;
    }
  }

  // A frame of the window's own views once the window is `extra` wider: a
  // view in its right half moves right, one reaching its right margin grows.
  // Taller by extraH (y up): a view in the upper half moves up with the top
  // edge, one reaching from the lower half to the top margin grows.
  stretched(frame) {
    let f = frame;
    if (this.extra) {
      if (f.x >= this.width / 2) f = { ...f, x: f.x + this.extra };
      else if (f.x + f.w >= this.width - 24) f = { ...f, w: f.w + this.extra };
    }
    if (this.extraH && this.height) {
      if (f.y >= this.height / 2) f = { ...f, y: f.y + this.extraH };
      else if (f.y + f.h >= this.height - 60) f = { ...f, h: f.h + this.extraH };
    }
    return f;
  }

  // A table whose headers or numbers need more room than the window's frame
  // gives (German headers beside a scrollbar) widens the window; it does not
  // narrow again while it is open, so it never jumps back and forth.
  widenToFit() {
    const short = Math.max(0, ...[...this.grids.values()].map((g) => g.shortfall()));
    if (!short) return;
    this.extra += Math.ceil(short);
    this.content.style.width = `${this.width + this.extra}px`;
    for (const node of this.nodes.values()) this.placeView(node);
  }

  updateSegments(el, fv, sv, enabled, frame) {
    const segs = sv.segments || [];
    const focusedIndex = [...el.children].indexOf(document.activeElement);
    el.textContent = '';
    el.setAttribute('aria-label', fv.label || 'Scale list actions');
    const total = segs.reduce((s, g) => s + (g.width || 0), 0);
    // The control is as wide as its frame, or wider when its texts need it.
    el.style.width = 'auto';
    el.style.minWidth = `${frame.w}px`;
    segs.forEach((g, i) => {
      const label = g.label || ['+', '−', '⋯'][i] || String(i);
      const b = button('', [...label].length > 1 ? 'segment is-text' : 'segment');
      const names = { '+': t('Add'), '-': t('Delete'), '−': t('Delete'), '▾': t('Actions') };
      b.setAttribute('aria-label', g.menu ? `${names[label] || label} menu` : (names[label] || label));
      b.title = b.getAttribute('aria-label');
      if (b.dataset.action === 'delete' || label === '-' || label === '−') {
        const grid = [...this.grids.values()][0];
        const reason = grid ? grid.selectionReason() : '';
        if (reason) b.title = `${b.title}: ${reason}`;
      }
      const text = document.createElement('span');
      text.textContent = label === '-' ? '−' : label;
      b.appendChild(text);
      if (g.menu && !/[▾▼]/.test(label)) {
        const caret = document.createElement('span');
        caret.className = 'segment-caret';
        caret.textContent = '▾';
        caret.setAttribute('aria-hidden', 'true');
        b.appendChild(caret);
      }
      if (g.menu) b.setAttribute('aria-haspopup', 'menu');
      if (total > 0 && g.width) b.style.minWidth = `${(g.width / total) * frame.w}px`;
      else b.style.flex = '1 0 auto';
      b.disabled = !enabled || g.enabled === false;
      b.tabIndex = -1;
      b.dataset.segment = i;
      if (label === '-' || label === '−') b.dataset.action = 'delete';
      b.addEventListener('click', () => this.act({ click: fv.id, segment: i }));
      el.appendChild(b);
    });
    const usable = [...el.children].filter((b) => !b.disabled);
    const focusTarget = usable.includes(el.children[focusedIndex]) ? el.children[focusedIndex] : usable[0];
    if (focusTarget) focusTarget.tabIndex = 0;
    if (focusedIndex >= 0 && focusTarget) focusTarget.focus();
  }

  updateRadios(el, fv, sv, enabled, frame) {
    const cells = sv.cells || [];
    const name = `radio-${fv.id}`;
    const focused = el.contains(document.activeElement) ? document.activeElement.value : null;
    el.textContent = '';
    // Cells one below the other when the frame has room for a line each.
    el.classList.toggle('is-vertical', cells.length > 1 && frame.h >= cells.length * 18);
    cells.forEach((c) => {
      const label = document.createElement('label');
      label.className = 'radio';
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = name;
      input.value = String(c.tag);
      input.checked = c.tag === sv.selectedTag;
      input.disabled = !enabled;
      input.addEventListener('change', () => {
        if (input.checked) this.act({ radio: fv.id, tag: c.tag });
      });
      const dot = document.createElement('span');
      dot.className = 'radio-dot';
      const text = document.createElement('span');
      text.textContent = c.title || '';
      label.append(input, dot, text);
      el.appendChild(label);
      if (focused === input.value) input.focus();
    });
    fitRadioLabels(el);
  }

  focusFirst() {
    for (const grid of this.grids.values()) if (grid.focusEditor()) return;
    const firstGrid = [...this.grids.values()].find((g) => !g.root.closest('.view-hidden'));
    if (firstGrid) firstGrid.root.focus();
    else super.focusFirst();
  }

  keydown(e) {
    // Keys typed into a cell belong to the cell: Enter ends the edit, Esc aborts it.
    if (e.defaultPrevented || e.target.closest('.cell-input')) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      this.act({ cancel: true });
    } else if (e.key === 'Enter' && !(e.target.tagName === 'BUTTON' && !e.target.classList.contains('segment'))) {
      // Enter is the default button's, on a segment too (Space presses a
      // segment): after a row was deleted, Enter does not delete the next.
      e.preventDefault();
      this.act({ ok: true });
    } else if (e.key === 'F1') {
      e.preventDefault();
      this.help();
    } else if ((e.key === 'Delete' || (e.key === 'Backspace' && /Mac/.test(navigator.platform))) && e.target.closest('[role="grid"]')) {
      // Delete in a table is the delete segment, when that is enabled. A
      // protected row is not deleted (the module refuses without a word):
      // the page says why, as for a cell.
      const segment = this.root.querySelector('.segment[data-action="delete"]:not(:disabled)');
      const grid = this.grids.get(e.target.closest('[role="grid"]').closest('.view')?.dataset.view) || [...this.grids.values()][0];
      const reason = grid ? grid.selectionReason() : '';
      if (reason) this.ctx.toast(reason, 4000);
      if (segment) {
        e.preventDefault();
        segment.click();
      }
    }
  }
}

// The icon and texts of an alert or a task dialog.
function messageBody(root, { question, title, titleClass, text }) {
  const body = document.createElement('div');
  body.className = 'alert-body';
  const icon = document.createElement('div');
  icon.className = 'alert-icon' + (question ? ' is-question' : '');
  icon.textContent = question ? '?' : '!';
  icon.setAttribute('aria-hidden', 'true');
  const texts = document.createElement('div');
  const h = document.createElement('h3');
  h.className = titleClass;
  h.id = nextId('alert-title');
  h.textContent = title || '';
  const p = document.createElement('p');
  p.className = 'alert-text';
  p.id = nextId('alert-text');
  p.textContent = text || '';
  texts.append(h, p);
  body.append(icon, texts);
  if (!root.hasAttribute('aria-labelledby')) root.setAttribute('aria-labelledby', h.id);
  root.setAttribute('aria-describedby', p.id);
  return body;
}

function modalRoot(className) {
  const root = document.createElement('div');
  root.className = className;
  root.setAttribute('role', 'alertdialog');
  root.setAttribute('aria-modal', 'true');
  root.tabIndex = -1;
  return root;
}

// --- Alerts ------------------------------------------------------------------------------
class AlertView extends ModalView {
  identity(m) {
    return `alert:${JSON.stringify([m.title, m.text, m.messageText, m.informativeText, m.buttons])}`;
  }

  constructor(m, index, ctx) {
    super(m, index, ctx);
    const root = modalRoot('window alert');
    const panel = m.style === 'panel';
    const body = messageBody(root, {
      question: (m.buttons || []).length > 1,
      title: panel ? m.title : m.messageText,
      titleClass: 'alert-title',
      text: panel ? m.text : m.informativeText,
    });
    const footer = document.createElement('div');
    footer.className = 'window-footer';
    // Desktop order: other on the left, then alternate, default rightmost.
    const order = { other: 0, alternate: 1, default: 2 };
    const buttons = [...(m.buttons || [])].sort((a, b) => (order[a.role] ?? 1) - (order[b.role] ?? 1));
    for (const b of buttons) {
      const el = button(b.title, b.role === 'default' ? 'button button-primary' : 'button');
      el.dataset.role = b.role;
      el.addEventListener('click', () => ctx.send({ button: b.role }));
      footer.appendChild(el);
      if (b.role === 'other' && buttons.length > 2) {
        const spacer = document.createElement('span');
        spacer.className = 'footer-spacer';
        footer.appendChild(spacer);
      }
    }
    root.append(body, footer);
    this.mount(root);
  }

  focusFirst() {
    const def = this.root.querySelector('[data-role="default"]');
    (def || this.root).focus();
  }

  keydown(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      this.ctx.send({ cancel: true });
    } else if (e.key === 'Enter' && e.target.tagName !== 'BUTTON') {
      e.preventDefault();
      this.ctx.send({ button: 'default' });
    }
  }
}

// --- Task dialog ---------------------------------------------------------------------------
class TaskView extends ModalView {
  identity(m) {
    return `task:${m.file}:${m.name}`;
  }

  constructor(m, index, ctx) {
    super(m, index, ctx);
    const root = modalRoot('window task');
    const bar = document.createElement('div');
    bar.className = 'window-titlebar';
    const title = document.createElement('div');
    title.className = 'window-title';
    title.id = nextId('task-title');
    title.textContent = m.title || '';
    bar.appendChild(title);
    root.setAttribute('aria-labelledby', title.id);
    const body = messageBody(root, { question: true, title: m.instruction, titleClass: 'task-instruction', text: m.content });
    const choices = document.createElement('div');
    choices.className = 'task-choices';
    const footer = document.createElement('div');
    footer.className = 'window-footer';
    const spacer = document.createElement('span');
    spacer.className = 'footer-spacer';
    footer.appendChild(spacer);
    for (const b of m.buttons || []) {
      if (b.role === 'cancel') {
        const el = button(b.title || t('Cancel'));
        el.addEventListener('click', () => ctx.send({ button: b.value }));
        footer.appendChild(el);
        continue;
      }
      const el = document.createElement('button');
      el.type = 'button';
      el.className = 'task-choice';
      el.dataset.value = b.value;
      const [first, ...lines] = String(b.title || '').split('\n');
      const rest = b.note ? [b.note] : lines;
      const t = document.createElement('span');
      t.className = 'task-choice-title';
      t.textContent = `→ ${first}`;
      el.appendChild(t);
      if (rest.length) {
        const n = document.createElement('span');
        n.className = 'task-choice-note';
        n.textContent = rest.join(' ');
        el.appendChild(n);
      }
      el.addEventListener('click', () => ctx.send({ button: b.value }));
      choices.appendChild(el);
    }
    root.append(bar, body, choices, footer);
    this.mount(root);
  }

  focusFirst() {
    const def = this.m.default != null ? this.root.querySelector(`[data-value="${this.m.default}"]`) : null;
    (def || this.root.querySelector('.task-choice') || this.root).focus();
  }

  keydown(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      this.ctx.send({ cancel: true });
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const items = [...this.root.querySelectorAll('.task-choice')];
      const at = items.indexOf(document.activeElement);
      if (at < 0) return;
      e.preventDefault();
      items[(at + (e.key === 'ArrowDown' ? 1 : -1) + items.length) % items.length].focus();
    }
  }
}

// --- Pop-up menu ----------------------------------------------------------------------------
class MenuView extends ModalView {
  identity(m) {
    return `menu:${m.menu}:${JSON.stringify(m.location)}`;
  }

  constructor(m, index, ctx, views) {
    super(m, index, ctx);
    this.active = -1;
    const root = document.createElement('div');
    root.className = 'menu-host';
    const scrim = document.createElement('div');
    scrim.className = 'menu-scrim';
    scrim.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      ctx.send({ menu: null });
    });
    const list = document.createElement('ul');
    list.className = 'menu';
    list.setAttribute('role', 'menu');
    list.tabIndex = -1;
    this.list = list;
    root.append(scrim, list);
    this.root = root;
    ctx.layer.appendChild(root);
    this.owner = views.find((v) => v.index === m.window && v instanceof WindowView) || null;
    this.build(m);
  }

  build(m) {
    this.list.textContent = '';
    (m.items || []).forEach((item, i) => {
      const li = document.createElement('li');
      li.className = 'menu-item';
      li.id = nextId('menuitem');
      li.setAttribute('role', 'menuitem');
      li.textContent = item.title;
      if (!item.enabled) li.setAttribute('aria-disabled', 'true');
      li.addEventListener('pointerenter', () => this.setActiveItem(i));
      li.addEventListener('click', () => {
        if (item.enabled) this.ctx.send({ menu: i });
      });
      this.list.appendChild(li);
    });
    this.placeMenu(m);
  }

  // At the location the toolkit recorded: window coordinates, y up, of the
  // window that opened the menu.
  placeMenu(m) {
    let left = window.innerWidth / 2, top = window.innerHeight / 2;
    if (this.owner && m.location) {
      const content = this.owner.content.getBoundingClientRect();
      const h = this.owner.content.offsetHeight;
      left = content.left + m.location.x;
      top = content.top + (h - m.location.y);
    }
    const w = this.list.offsetWidth || 200, hh = this.list.offsetHeight || 80;
    left = Math.min(Math.max(8, left), window.innerWidth - w - 8);
    top = Math.min(Math.max(8, top), window.innerHeight - hh - 8);
    this.list.style.left = `${left}px`;
    this.list.style.top = `${top}px`;
  }

  setActiveItem(i) {
    this.active = i;
    [...this.list.children].forEach((li, k) => li.classList.toggle('is-active', k === i));
    const li = this.list.children[i];
    if (li) this.list.setAttribute('aria-activedescendant', li.id);
  }

  setActive(active) {
    this.root.inert = !active;
  }

  focusFirst() {
    this.list.focus();
    const first = (this.m.items || []).findIndex((it) => it.enabled);
    if (this.active < 0 && first >= 0) this.setActiveItem(first);
  }

  keydown(e) {
    const items = this.m.items || [];
    if (e.key === 'Escape') {
      e.preventDefault();
      this.ctx.send({ menu: null });
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const d = e.key === 'ArrowDown' ? 1 : -1;
      for (let k = 1; k <= items.length; k++) {
        const i = (this.active + d * k + items.length * 2) % items.length;
        if (items[i].enabled) return this.setActiveItem(i);
      }
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (this.active >= 0 && items[this.active].enabled) this.ctx.send({ menu: this.active });
    }
  }
}
