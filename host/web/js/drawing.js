// The drawing as SVG: every object at its position, annotative ones marked,
// handle and scales on hover. Clicks select (the implied selection) or, while
// the selection prompt is asked, pick.
import { t } from './texts.js';

const SVG = 'http://www.w3.org/2000/svg';

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

const KIND_LABEL = {
  text: 'Text', mtext: 'Multiline text', dimension: 'Dimension', leader: 'Leader', hatch: 'Hatch',
  insert: 'Block reference', proxy: 'Proxy object', attribute: 'Attribute', attdef: 'Constant attribute definition',
};

export class DrawingView {
  constructor({ svg, canvas, card, onSelect, onPickChange }) {
    this.svg = svg;
    this.canvas = canvas;
    this.card = card;
    this.onSelect = onSelect;         // (handles) at the top level
    this.onPickChange = onPickChange; // () when the prompt's picks change
    this.view = { k: 1, tx: 0, ty: 0 };
    this.mode = 'idle';               // 'select' | 'prompt' | 'idle' (a dialog is open)
    this.selected = new Set();
    this.picks = [];                  // {handle} | {block, attribute, handle}
    this.objects = new Map();         // handle -> object description
    this.nodes = new Map();           // handle -> <g>
    this.drawingKey = '';
    this.fitted = false;
    this.unit = 1;

    const defs = el('defs', {}, svg);
    const pattern = el('pattern', { id: 'hatch', patternUnits: 'userSpaceOnUse', width: 1, height: 1, patternTransform: 'rotate(45)' }, defs);
    this.hatchPattern = pattern;
    el('line', { x1: 0, y1: 0, x2: 0, y2: 1, class: 'hatch-line' }, pattern);
    const arrow = el('marker', { id: 'arrow', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse', markerUnits: 'userSpaceOnUse' }, defs);
    this.arrow = arrow;
    el('path', { d: 'M0,1 L10,5 L0,9 z', class: 'arrow-head' }, arrow);
    this.root = el('g', { class: 'drawing-root' }, svg);
    this.installPointer();
  }

  // --- State -------------------------------------------------------------------------
  update(drawing, mode, promptActive) {
    const key = JSON.stringify(drawing.objects || []) + JSON.stringify(drawing.layers || []);
    if (key !== this.drawingKey) {
      this.drawingKey = key;
      this.render(drawing);
    }
    // While the page's own selection is on its way, the state may still
    // show the one before it.
    if (!this.selecting) this.selected = new Set(drawing.implied || []);
    if (!promptActive) this.picks = [];
    this.setMode(mode);
    this.refreshMarks();
  }

  setMode(mode) {
    this.mode = mode;
    this.canvas.classList.toggle('is-prompting', mode === 'prompt');
  }

  refreshMarks() {
    for (const [handle, node] of this.nodes) {
      const isAttr = node.classList.contains('attr');
      node.classList.toggle('is-selected', !isAttr && this.mode !== 'prompt' && this.selected.has(handle));
      const picked = isAttr
        ? this.picks.some((p) => p.attribute !== undefined && p.handle === handle)
        : this.picks.some((p) => p.attribute === undefined && p.handle === handle);
      node.classList.toggle('is-picked', picked);
      node.setAttribute('aria-pressed', String(node.classList.contains('is-selected') || picked));
    }
  }

  // --- Rendering ---------------------------------------------------------------------
  render(drawing) {
    this.root.textContent = '';
    this.nodes.clear();
    this.objects.clear();
    const layers = new Map((drawing.layers || []).map((l) => [l.name, l]));
    const objects = (drawing.objects || []).filter((o) => !(layers.get(o.layer) || {}).frozen);
    const ext = extents(objects);
    this.unit = Math.max(ext.size / 64, 0.1);
    const u = this.unit;
    this.hatchPattern.setAttribute('width', u * 0.6);
    this.hatchPattern.setAttribute('height', u * 0.6);
    this.hatchPattern.firstChild.setAttribute('y2', u * 0.6);
    this.arrow.setAttribute('markerWidth', u * 0.7);
    this.arrow.setAttribute('markerHeight', u * 0.7);
    for (const o of objects) {
      const g = this.drawObject(o, u, layers.get(o.layer));
      this.root.appendChild(g);
      this.finishNode(g, o, u);
      for (const a of o.attributes || []) this.finishAttribute(g, a, o, u);
    }
    if (!this.fitted || this.extKey !== ext.key) {
      this.extKey = ext.key;
      // Fit what was drawn (texts reach past their insertion points).
      const bb = this.root.getBBox();
      this.fit(bb.width > 0 ? { minX: bb.x, maxY: -bb.y, w: bb.width, h: bb.height } : ext);
      this.fitted = true;
    }
  }

  drawObject(o, u, layer) {
    const g = el('g', { class: 'ent', 'data-handle': o.handle, tabindex: 0, role: 'button' });
    if (o.annotative) g.classList.add('is-anno');
    if (layer && layer.locked) g.classList.add('layer-locked');
    g.setAttribute('aria-label', `${KIND_LABEL[o.kind] || o.kind} ${o.text || o.block || ''}, handle ${o.handle}${o.annotative ? ', annotative' : ''}`);
    const x = o.x, y = -o.y;
    const body = el('g', { class: 'ent-body' }, g);
    switch (o.kind) {
      case 'mtext': {
        const lines = String(o.text || '').split(/\n|\\P/);
        const t = el('text', { x, y, 'font-size': u }, body);
        lines.forEach((line, i) => {
          const span = el('tspan', { x, dy: i === 0 ? 0 : u * 1.35 }, t);
          span.textContent = line;
        });
        break;
      }
      case 'dimension': {
        const half = u * 3.5;
        el('line', { x1: x - half, y1: y, x2: x + half, y2: y, class: 'ent-line', 'marker-start': 'url(#arrow)', 'marker-end': 'url(#arrow)' }, body);
        el('line', { x1: x - half, y1: y + u * 0.9, x2: x - half, y2: y - u * 0.5, class: 'ent-line' }, body);
        el('line', { x1: x + half, y1: y + u * 0.9, x2: x + half, y2: y - u * 0.5, class: 'ent-line' }, body);
        const t = el('text', { x, y: y - u * 0.35, 'font-size': u * 0.9, 'text-anchor': 'middle' }, body);
        t.textContent = o.text || '';
        break;
      }
      case 'leader': {
        const ex = x + u * 3, ey = y - u * 2;
        el('polyline', { points: `${ex + u * 1.2},${ey} ${ex},${ey} ${x},${y}`, class: 'ent-line', 'marker-end': 'url(#arrow)' }, body);
        const t = el('text', { x: ex + u * 1.5, y: ey + u * 0.35, 'font-size': u * 0.9 }, body);
        t.textContent = o.text || '';
        break;
      }
      case 'hatch': {
        const w = u * 6, h = u * 3.5;
        el('rect', { x: x - w / 2, y: y - h / 2, width: w, height: h, fill: 'url(#hatch)', class: 'hatch-lines' }, body);
        el('rect', { x: x - w / 2, y: y - h / 2, width: w, height: h, class: 'ent-line' }, body);
        if (o.text) {
          const t = el('text', { x, y: y + h / 2 + u * 1.1, 'font-size': u * 0.8, 'text-anchor': 'middle' }, body);
          t.textContent = o.text;
        }
        break;
      }
      case 'insert': {
        // The insertion point; the reference shows through its attributes
        // and the constant attribute definitions of its block.
        const s = u * 0.3;
        el('path', { d: `M${x - s},${y}L${x + s},${y}M${x},${y - s}L${x},${y + s}`, class: 'insert-mark' }, body);
        for (const c of o.constants || []) {
          const ct = el('text', { x: c.x, y: -c.y, 'font-size': u * 0.9, class: c.annotative ? 'const-anno' : 'const-plain' }, body);
          ct.textContent = c.text || c.tag || '';
        }
        break;
      }
      case 'proxy': {
        const w = u * 4, h = u * 2;
        el('rect', { x: x - w / 2, y: y - h / 2, width: w, height: h, class: 'ent-line', 'stroke-dasharray': '3 2' }, body);
        const t = el('text', { x, y: y + u * 0.35, 'font-size': u * 0.8, 'text-anchor': 'middle' }, body);
        t.textContent = o.text || 'proxy';
        break;
      }
      default: {
        const t = el('text', { x, y, 'font-size': u }, body);
        t.textContent = o.text || '';
      }
    }
    return g;
  }

  // Outline and hit area around what was drawn, the annotative badge, and the
  // object's events.
  finishNode(g, o, u) {
    const box = g.getBBox();
    const pad = u * 0.35;
    const r = { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad };
    g.insertBefore(el('rect', { ...r, class: 'ent-hit', rx: u * 0.2 }), g.firstChild);
    el('rect', { ...r, class: 'ent-outline', rx: u * 0.2 }, g);
    if (o.annotative) {
      const b = el('g', { class: 'anno-badge-g', 'aria-hidden': 'true' }, g);
      const cx = r.x + r.width, cy = r.y;
      el('circle', { cx, cy, r: u * 0.45, class: 'anno-badge' }, b);
      const t = el('text', { x: cx, y: cy + u * 0.22, 'font-size': u * 0.6, 'text-anchor': 'middle', class: 'anno-badge-text' }, b);
      t.textContent = 'A';
    }
    this.nodes.set(o.handle, g);
    this.objects.set(o.handle, o);
  }

  // Attributes of a block reference: their own texts, each pickable on its own.
  finishAttribute(parent, a, owner, u) {
    const g = el('g', { class: 'attr', 'data-handle': a.handle, 'data-owner': owner.handle, tabindex: 0, role: 'button' }, parent);
    if (a.annotative) g.classList.add('is-anno');
    g.setAttribute('aria-label', `Attribute ${a.tag} “${a.text}” of block reference ${owner.handle}${a.annotative ? ', annotative' : ''}`);
    const t = el('text', { x: a.x, y: -a.y, 'font-size': u * 0.9 }, g);
    t.textContent = a.text || '';
    const box = t.getBBox();
    const pad = u * 0.15;
    const r = { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad };
    g.insertBefore(el('rect', { ...r, class: 'ent-hit', rx: u * 0.15 }), g.firstChild);
    el('rect', { ...r, class: 'ent-outline', rx: u * 0.15 }, g);
    this.nodes.set(a.handle, g);
    this.objects.set(a.handle, { ...a, kind: 'attribute', owner: owner.handle });
  }

  // --- View --------------------------------------------------------------------------
  fit(ext = this.lastExt) {
    if (!ext) return;
    this.lastExt = ext;
    const w = this.svg.clientWidth || 800, h = this.svg.clientHeight || 500;
    // Room at the top for the selection prompt's banner, at the bottom for the legend.
    const margin = 36, top = 80, bottom = 44;
    const k = Math.min((w - 2 * margin) / Math.max(ext.w, 1), (h - top - bottom) / Math.max(ext.h, 1));
    this.view.k = k > 0 ? k : 1;
    this.view.tx = w / 2 - this.view.k * (ext.minX + ext.w / 2);
    this.view.ty = top + (h - top - bottom) / 2 - this.view.k * (-ext.maxY + ext.h / 2);
    this.applyView();
  }

  zoom(factor, cx = (this.svg.clientWidth || 800) / 2, cy = (this.svg.clientHeight || 500) / 2) {
    const k = Math.min(Math.max(this.view.k * factor, 1e-4), 1e5);
    const f = k / this.view.k;
    this.view.tx = cx - f * (cx - this.view.tx);
    this.view.ty = cy - f * (cy - this.view.ty);
    this.view.k = k;
    this.applyView();
  }

  applyView() {
    const { k, tx, ty } = this.view;
    this.root.setAttribute('transform', `translate(${tx} ${ty}) scale(${k})`);
  }

  // --- Pointer -----------------------------------------------------------------------
  installPointer() {
    let drag = null;
    this.svg.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 && e.button !== 1) return;
      drag = { x: e.clientX, y: e.clientY, tx: this.view.tx, ty: this.view.ty, moved: false, button: e.button };
      this.svg.setPointerCapture(e.pointerId);
    });
    this.svg.addEventListener('pointermove', (e) => {
      if (drag) {
        const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
        if (!drag.moved && Math.hypot(dx, dy) > 4) {
          drag.moved = true;
          this.svg.classList.add('is-panning');
          this.hideCard();
        }
        if (drag.moved) {
          this.view.tx = drag.tx + dx;
          this.view.ty = drag.ty + dy;
          this.applyView();
        }
        return;
      }
      this.hover(e);
    });
    this.svg.addEventListener('pointerup', (e) => {
      const d = drag;
      drag = null;
      this.svg.classList.remove('is-panning');
      if (!d || d.moved || d.button !== 0) return;
      const target = document.elementFromPoint(e.clientX, e.clientY);
      this.activate(target && target.closest ? target.closest('.attr, .ent') : null, e);
    });
    this.svg.addEventListener('pointerleave', () => this.hideCard());
    this.svg.addEventListener('wheel', (e) => {
      e.preventDefault();
      const rect = this.svg.getBoundingClientRect();
      this.zoom(Math.exp(-e.deltaY * 0.0015), e.clientX - rect.left, e.clientY - rect.top);
    }, { passive: false });
    this.svg.addEventListener('keydown', (e) => {
      const node = e.target.closest && e.target.closest('.attr, .ent');
      if (node && (e.key === ' ' || e.key === 'Enter' && this.mode !== 'prompt')) {
        e.preventDefault();
        this.activate(node, e);
      }
    });
    this.svg.addEventListener('focusin', (e) => {
      const node = e.target.closest && e.target.closest('.attr, .ent');
      if (node) this.showCard(node.getAttribute('data-handle'), node.getBoundingClientRect());
    });
    this.svg.addEventListener('focusout', () => this.hideCard());
  }

  // A click (or Space) on an object, an attribute or the empty drawing.
  activate(node, e) {
    const sub = e.ctrlKey || e.metaKey;
    if (this.mode === 'prompt') {
      if (!node) return;
      let pick;
      if (node.classList.contains('attr') && sub) {
        const a = this.objects.get(node.getAttribute('data-handle'));
        pick = { handle: a.handle, block: a.owner, attribute: a.number };
      } else {
        const ent = node.classList.contains('attr') ? node.parentNode : node;
        pick = { handle: ent.getAttribute('data-handle') };
      }
      const same = (p) => p.handle === pick.handle && (p.attribute === undefined) === (pick.attribute === undefined);
      const at = this.picks.findIndex(same);
      if (at >= 0) this.picks.splice(at, 1);
      else this.picks.push(pick);
      this.refreshMarks();
      this.onPickChange();
      return;
    }
    if (this.mode !== 'select') return;
    const ent = node ? (node.classList.contains('attr') ? node.parentNode : node) : null;
    const handle = ent ? ent.getAttribute('data-handle') : null;
    let next;
    if (!handle) next = e.shiftKey ? [...this.selected] : [];
    else if (e.shiftKey || sub) {
      next = [...this.selected];
      const i = next.indexOf(handle);
      if (i >= 0) next.splice(i, 1);
      else next.push(handle);
    } else next = [handle];
    if (JSON.stringify(next) === JSON.stringify([...this.selected])) return;
    this.selected = new Set(next);
    this.refreshMarks();
    this.selecting = (this.selecting || 0) + 1;
    Promise.resolve(this.onSelect(next)).finally(() => { this.selecting--; });
  }

  // What the prompt's pick act takes: handles, and attributes as sub-entities.
  pickList() {
    return this.picks.map((p) => (p.attribute === undefined ? p.handle : { block: p.block, attribute: p.attribute }));
  }

  clearPicks() {
    this.picks = [];
    this.refreshMarks();
  }

  // --- Hover card ----------------------------------------------------------------------
  hover(e) {
    const target = e.target.closest && e.target.closest('.attr, .ent');
    if (!target) return this.hideCard();
    this.showCard(target.getAttribute('data-handle'), { left: e.clientX + 14, top: e.clientY + 14, pointer: true });
  }

  showCard(handle, at) {
    const o = this.objects.get(handle);
    if (!o) return;
    const card = this.card;
    card.textContent = '';
    const h = document.createElement('h4');
    h.textContent = t(KIND_LABEL[o.kind] || o.kind);
    card.appendChild(h);
    const dl = document.createElement('dl');
    const row = (k, v) => {
      const dt = document.createElement('dt');
      dt.textContent = k;
      const dd = document.createElement('dd');
      if (v instanceof Node) dd.appendChild(v);
      else dd.textContent = v;
      dl.append(dt, dd);
    };
    row(t('Handle'), o.handle);
    if (o.kind === 'attribute') {
      row(t('Tag'), o.tag || '');
      row(t('Of block ref.'), o.owner);
      row(t('Attribute no.'), String(o.number));
    }
    if (o.block) row(t('Block'), o.block);
    if (o.layer) row(t('Layer'), o.layer);
    if (o.text && o.kind !== 'insert') row(t('Text'), o.text);
    const scales = document.createElement('span');
    if (o.annotative) {
      if ((o.scales || []).length === 0) {
        const none = document.createElement('span');
        none.className = 'chip chip-none';
        none.textContent = t('none');
        scales.appendChild(none);
      }
      for (const s of o.scales || []) {
        const c = document.createElement('span');
        c.className = 'chip';
        c.textContent = s;
        scales.appendChild(c);
      }
      row(t('Scales'), scales);
    } else {
      row(t('Annotative'), t('no'));
    }
    card.appendChild(dl);
    card.hidden = false;
    const host = this.canvas.getBoundingClientRect();
    let left = (at.pointer ? at.left : at.right + 8) - host.left;
    let top = (at.pointer ? at.top : at.top) - host.top;
    const cw = card.offsetWidth, ch = card.offsetHeight;
    if (left + cw > host.width - 8) left = Math.max(8, left - cw - 28);
    if (top + ch > host.height - 8) top = Math.max(8, top - ch - 28);
    card.style.left = `${left}px`;
    card.style.top = `${top}px`;
  }

  hideCard() {
    this.card.hidden = true;
  }
}

function extents(objects) {
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  const add = (x, y) => {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    minX = Math.min(minX, x); maxX = Math.max(maxX, x);
    minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  };
  for (const o of objects) {
    add(o.x, o.y);
    for (const a of o.attributes || []) add(a.x, a.y);
    for (const c of o.constants || []) add(c.x, c.y);
  }
  if (minX === Infinity) { minX = 0; minY = 0; maxX = 100; maxY = 60; }
  // Room for the texts beside their insertion points.
  const w = Math.max(maxX - minX, 1), h = Math.max(maxY - minY, 1);
  const size = Math.max(w, h);
  const padX = size * 0.12, padY = size * 0.06;
  minX -= padX * 0.3; maxX += padX; minY -= padY; maxY += padY;
  return { minX, minY, maxX, maxY, w: maxX - minX, h: maxY - minY, size, key: [minX, minY, maxX, maxY].join(',') };
}
