// The drawing: what is in view, as SVG when the view holds few objects,
// else as a coarse picture of where they are, on a canvas. The host keeps
// the drawing and its spatial index; the page asks it for the view's part
// (and, after a change, for the changed objects only). Handle and scales
// show on hover; clicks select (the implied selection) or, while the
// selection prompt is asked, pick. Picks and the hover card on the coarse
// picture go through the host's index.
import { t } from './texts.js';

const SVG = 'http://www.w3.org/2000/svg';
// The share of the view's size fetched beyond each edge, so that a short pan needs nothing new.
const MARGIN = 0.2;
// Screen pixels around the pointer that a pick on the coarse picture reaches.
const PICK_PIXELS = 4;
// The radius of the annotative badge, in screen pixels.
const BADGE_PIXELS = 7;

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

// Up to this many objects in view are drawn as SVG, each an element that
// takes focus, hover and clicks; more are painted on the canvas, and found
// under the pointer by their boxes.
const SVG_OBJECTS = 200;

// The text size of an object or part: its size at the current scale when it
// is annotative, else the plain size given.
const sizeOf = (o, plain) => (o && o.annotative && o.size ? o.size : plain);

const within = (inner, outer) => inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;

export class DrawingView {
  constructor({ svg, canvas, card, onSelect, onPickChange, ask, onContextMenu }) {
    this.svg = svg;
    this.canvas = canvas;
    this.card = card;
    this.onSelect = onSelect;         // (handles) at the top level
    this.onPickChange = onPickChange; // () when the prompt's picks change
    this.ask = ask;                   // (what, params) -> the host's answer or null
    this.onContextMenu = onContextMenu; // ({x, y, object}) on a right-click over an object
    this.view = { k: 1, tx: 0, ty: 0 };
    this.mode = 'idle';               // 'select' | 'prompt' | 'idle' (a dialog is open)
    this.selected = new Set();
    this.picks = [];                  // {handle} | {block, attribute, handle}
    this.objects = new Map();         // handle -> object description (of what is drawn as SVG)
    this.nodes = new Map();           // handle -> <g>
    this.summary = null;              // the drawing as the state describes it
    this.revision = undefined;        // the revision of what is shown
    this.loaded = null;               // {box, k, mode} of what is shown
    this.coarse = null;               // the coarse picture's answer, while it is shown
    this.fetching = null;             // the view's fetch in flight
    this.again = false;               // fetch once more when it returns
    this.unit = 1;

    const defs = el('defs', {}, svg);
    const pattern = el('pattern', { id: 'hatch', patternUnits: 'userSpaceOnUse', width: 1, height: 1, patternTransform: 'rotate(45)' }, defs);
    this.hatchPattern = pattern;
    el('line', { x1: 0, y1: 0, x2: 0, y2: 1, class: 'hatch-line' }, pattern);
    const arrow = el('marker', { id: 'arrow', viewBox: '0 0 10 10', refX: 9, refY: 5, markerWidth: 7, markerHeight: 7, orient: 'auto-start-reverse', markerUnits: 'userSpaceOnUse' }, defs);
    this.arrow = arrow;
    el('path', { d: 'M0,1 L10,5 L0,9 z', class: 'arrow-head' }, arrow);
    this.root = el('g', { class: 'drawing-root' }, svg);
    this.picture = document.createElement('canvas');
    this.picture.className = 'drawing-picture';
    this.picture.setAttribute('aria-hidden', 'true');
    this.picture.hidden = true;
    canvas.insertBefore(this.picture, svg);
    this.installPointer();
  }

  // --- State -------------------------------------------------------------------------
  update(drawing, mode, promptActive) {
    if (drawing.revision !== undefined && drawing.revision !== this.summary?.revision) {
      const since = this.summary ? this.revision : undefined;
      const extentsKey = JSON.stringify(drawing.extents);
      this.summary = drawing;
      this.layers = new Map((drawing.layers || []).map((l) => [l.name, l]));
      this.setUnit(drawing.unit || 1);
      if (extentsKey !== this.extentsKey) {
        this.extentsKey = extentsKey;
        this.loaded = null;
        this.fit(this.extentsOf(drawing), false);
      }
      this.refetch(since);
    }
    // While the page's own selection is on its way, the state may still
    // show the one before it.
    if (!this.selecting) this.selected = new Set(drawing.implied || []);
    if (!promptActive) this.picks = [];
    this.setMode(mode);
    this.refreshMarks();
  }

  extentsOf(drawing) {
    const [x0, y0, x1, y1] = drawing.extents || [0, 0, 100, 60];
    return { minX: x0, maxY: y1, w: x1 - x0, h: y1 - y0 };
  }

  setMode(mode) {
    this.mode = mode;
    this.canvas.classList.toggle('is-prompting', mode === 'prompt');
  }

  refreshMarks() {
    if (this.painted) this.paint();
    for (const [handle, node] of this.nodes) {
      const isAttr = node.classList.contains('attr');
      node.classList.toggle('is-selected', !isAttr && this.mode !== 'prompt' && this.selected.has(handle));
      const picked = isAttr
        ? this.picks.some((p) => p.attribute !== undefined && p.handle === handle)
        : this.picks.some((p) => p.attribute === undefined && p.handle === handle);
      node.classList.toggle('is-picked', picked);
      node.setAttribute('aria-pressed', String(node.classList.contains('is-selected') || picked));
    }
    this.showRepresentations();
  }

  // A selected annotative object shows, faintly, the sizes it has at the
  // other scales it carries (its other scale representations).
  showRepresentations() {
    for (const old of this.root.querySelectorAll('.scale-rep')) old.remove();
    if (this.mode === 'prompt') return;
    for (const handle of this.selected) {
      const node = this.nodes.get(handle), o = this.objects.get(handle);
      if (!node || !o) continue;
      const parts = [o, ...(o.attributes || []), ...(o.constants || [])];
      for (const part of parts) {
        for (const [scale, size] of part.sizes || []) {
          if (size === part.size) continue;
          const g = el('g', { class: 'scale-rep', 'aria-hidden': 'true', 'data-scale': scale, 'data-of': part.handle, 'data-size': size });
          if (part === o && o.kind !== 'insert') {
            const body = this.drawObject({ ...o, size }, size, null).querySelector('.ent-body');
            g.appendChild(body);
          } else {
            const t = el('text', { x: part.x, y: -part.y, 'font-size': size }, g);
            t.textContent = part.text || part.tag || '';
          }
          node.parentNode.insertBefore(g, node);
        }
      }
    }
  }

  // --- What is in view ---------------------------------------------------------------
  size() {
    return { w: this.svg.clientWidth || 800, h: this.svg.clientHeight || 500 };
  }

  // The view in drawing units (y up).
  visibleBox() {
    const { k, tx, ty } = this.view;
    const { w, h } = this.size();
    return { x0: -tx / k, x1: (w - tx) / k, y0: (ty - h) / k, y1: ty / k };
  }

  // Whether what is shown still serves the view: a detail view as long as
  // the view stays inside it, the coarse picture also only near its zoom.
  covered() {
    const l = this.loaded;
    if (!l || !within(this.visibleBox(), l.box)) return false;
    return l.mode === 'detail' || (this.view.k / l.k < 1.5 && this.view.k / l.k > 0.75);
  }

  // Asks the host for the view's part (only the changes since `since`, when
  // the view is covered), one request at a time, and shows it.
  refetch(since) {
    if (this.fetching) {
      this.again = true;
      return this.fetching;
    }
    const v = this.visibleBox();
    const mx = (v.x1 - v.x0) * MARGIN, my = (v.y1 - v.y0) * MARGIN;
    const useSince = since !== undefined && this.loaded && this.loaded.mode === 'detail' && this.covered();
    const box = useSince ? this.loaded.box : { x0: v.x0 - mx, x1: v.x1 + mx, y0: v.y0 - my, y1: v.y1 + my };
    const k = this.view.k;
    const params = { ...box, px: 1 / k };
    if (useSince) params.since = since;
    this.svg.setAttribute('aria-busy', 'true');
    this.fetching = this.ask('view', params).then((answer) => {
      this.fetching = null;
      if (answer) this.show(answer, box, k);
      const again = this.again;
      this.again = false;
      // What changed meanwhile, or the view moved on.
      if (answer && again) return this.refetch(this.revision);
      if (answer && !this.covered()) return this.refetch();
      this.svg.setAttribute('aria-busy', 'false');
      return undefined;
    });
    return this.fetching;
  }

  // Called after the view moved: fetches when what is shown no longer serves it.
  viewChanged() {
    if (this.summary && !this.covered()) this.refetch();
  }

  // Shows what the host answered: few objects as SVG, more on the canvas,
  // or the coarse picture.
  show(answer, box, k) {
    this.revision = answer.revision;
    if (answer.mode === 'changes') {
      if (this.painted) {
        const changed = new Map((answer.objects || []).map((o) => [o.handle, o]));
        const removed = new Set(answer.removed || []);
        this.painted = this.painted.filter((o) => !removed.has(o.handle) && !changed.has(o.handle))
          .concat([...changed.values()].filter((o) => this.drawn(o)));
      } else {
        for (const h of answer.removed || []) this.removeObject(h)?.remove();
        this.drawObjects(answer.objects || [], true);
      }
    } else {
      // What had the focus keeps it when it is drawn anew (a change of the
      // current scale redraws every object); else the drawing takes it.
      const focused = this.svg.contains(document.activeElement) && document.activeElement !== this.svg
        ? document.activeElement.getAttribute('data-handle') : null;
      this.clearObjects();
      if (focused !== null) queueMicrotask(() => (this.nodes.get(focused) || this.svg).focus({ preventScroll: true }));
      this.coarse = answer.mode === 'coarse' ? answer : null;
      const objects = answer.mode === 'detail' ? (answer.objects || []).filter((o) => this.drawn(o)) : [];
      this.painted = answer.mode === 'detail' && objects.length > SVG_OBJECTS ? objects : null;
      if (answer.mode === 'detail' && !this.painted) this.drawObjects(objects, false);
      this.loaded = { box, k, mode: answer.mode };
    }
    this.svg.dataset.mode = this.loaded ? this.loaded.mode : '';
    this.svg.dataset.revision = String(answer.revision);
    this.svg.dataset.objects = String(this.painted ? this.painted.length : this.root.childElementCount);
    this.refreshMarks();
    this.paint();
  }

  drawn(o) {
    return !(this.layers.get(o.layer) || {}).frozen;
  }

  // --- Rendering ---------------------------------------------------------------------
  setUnit(u) {
    this.unit = u;
    this.hatchPattern.setAttribute('width', u * 0.6);
    this.hatchPattern.setAttribute('height', u * 0.6);
    this.hatchPattern.firstChild.setAttribute('y2', u * 0.6);
    this.arrow.setAttribute('markerWidth', u * 0.7);
    this.arrow.setAttribute('markerHeight', u * 0.7);
  }

  clearObjects() {
    this.painted = null;
    this.coarse = null;
    this.root.textContent = '';
    this.nodes.clear();
    this.objects.clear();
  }

  removeObject(handle) {
    const node = this.nodes.get(handle);
    if (!node) return;
    const o = this.objects.get(handle);
    for (const a of (o && o.attributes) || []) {
      this.nodes.delete(a.handle);
      this.objects.delete(a.handle);
    }
    this.nodes.delete(handle);
    this.objects.delete(handle);
    return node;
  }

  // Draws the objects as SVG (replacing those of the same handle when
  // `replace`): first every body, then their boxes read in one go, then the
  // outlines, so that the browser lays the drawing out once.
  drawObjects(objects, replace) {
    const u = this.unit;
    const drawn = [];
    for (const o of objects) {
      if ((this.layers.get(o.layer) || {}).frozen) continue;
      const g = this.drawObject(o, sizeOf(o, u), this.layers.get(o.layer));
      const old = replace ? this.removeObject(o.handle) : null;
      if (old) old.replaceWith(g);
      else this.root.appendChild(g);
      const attributes = (o.attributes || []).map((a) => [a, this.drawAttribute(g, a, o, u)]);
      drawn.push([g, o, attributes]);
    }
    const boxes = drawn.map(([g, , attributes]) => [g.getBBox(), attributes.map(([, ag]) => ag.firstChild.getBBox())]);
    drawn.forEach(([g, o, attributes], i) => {
      this.finishNode(g, o, sizeOf(o, u), boxes[i][0]);
      attributes.forEach(([a, ag], j) => this.finishAttribute(ag, a, o, sizeOf(a, u * 0.9) / 0.9, boxes[i][1][j]));
    });
    this.showRepresentations();
  }

  drawObject(o, u, layer) {
    const g = el('g', { class: 'ent', 'data-handle': o.handle, tabindex: 0, role: 'button' });
    if (o.annotative) g.classList.add('is-anno');
    // Drawn although it does not carry the current scale (ANNOALLVISIBLE 1): dimmed.
    if (o.annotative && o.current === false) g.classList.add('is-other-scale');
    if (o.size) g.dataset.size = String(o.size);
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
          const ct = el('text', { x: c.x, y: -c.y, 'font-size': sizeOf(c, this.unit * 0.9), class: c.annotative ? 'const-anno' : 'const-plain' }, body);
          if (c.annotative && c.current === false) ct.classList.add('is-other-scale');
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
  finishNode(g, o, u, box) {
    const pad = u * 0.35;
    const r = { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad };
    g.insertBefore(el('rect', { ...r, class: 'ent-hit', rx: u * 0.2 }), g.firstChild);
    el('rect', { ...r, class: 'ent-outline', rx: u * 0.2 }, g);
    if (o.annotative) {
      // Drawn in pixels at its corner, so it keeps its size on screen at any zoom.
      const b = el('g', { class: 'anno-badge-g', 'aria-hidden': 'true', 'data-x': r.x + r.width, 'data-y': r.y }, g);
      // Beyond the corner, so that it never covers the object's label.
      const off = BADGE_PIXELS + 1;
      el('circle', { cx: off, cy: -off, r: BADGE_PIXELS, class: 'anno-badge' }, b);
      const t = el('text', { x: off, y: 3 - off, 'text-anchor': 'middle', class: 'anno-badge-text' }, b);
      t.textContent = 'A';
      this.placeBadge(b);
    }
    this.nodes.set(o.handle, g);
    this.objects.set(o.handle, o);
  }

  // Attributes of a block reference: their own texts, each pickable on its own.
  drawAttribute(parent, a, owner, u) {
    const g = el('g', { class: 'attr', 'data-handle': a.handle, 'data-owner': owner.handle, tabindex: 0, role: 'button' }, parent);
    if (a.annotative) g.classList.add('is-anno');
    if (a.annotative && a.current === false) g.classList.add('is-other-scale');
    g.setAttribute('aria-label', `Attribute ${a.tag} “${a.text}” of block reference ${owner.handle}${a.annotative ? ', annotative' : ''}`);
    const t = el('text', { x: a.x, y: -a.y, 'font-size': sizeOf(a, u * 0.9) }, g);
    t.textContent = a.text || '';
    return g;
  }

  finishAttribute(g, a, owner, u, box) {
    const pad = u * 0.15;
    const r = { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad };
    g.insertBefore(el('rect', { ...r, class: 'ent-hit', rx: u * 0.15 }), g.firstChild);
    el('rect', { ...r, class: 'ent-outline', rx: u * 0.15 }, g);
    this.nodes.set(a.handle, g);
    this.objects.set(a.handle, this.attributeOf(a, owner));
  }

  attributeOf(a, owner) {
    return { ...a, kind: 'attribute', owner: owner.handle };
  }

  // The canvas at the current view: the painted objects, or the coarse
  // picture (each cell shaded by how many objects begin there, teal where
  // most are annotative).
  paint() {
    if (!this.painted && !this.coarse) {
      this.picture.hidden = true;
      return;
    }
    const { w, h } = this.size();
    const ratio = window.devicePixelRatio || 1;
    if (this.picture.width !== Math.round(w * ratio) || this.picture.height !== Math.round(h * ratio)) {
      this.picture.width = Math.round(w * ratio);
      this.picture.height = Math.round(h * ratio);
      this.picture.style.width = `${w}px`;
      this.picture.style.height = `${h}px`;
    }
    const ctx = this.picture.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, w, h);
    this.pictureView = { ...this.view };
    const style = getComputedStyle(this.canvas);
    const colour = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
    this.colours = {
      plain: colour('--plain', '#7d8592'), anno: colour('--anno', '#0f8b7d'), text: colour('--text', '#1f2328'),
      accent: colour('--accent', '#2f6feb'), pick: colour('--pick', '#e26b12'), font: colour('--font', 'sans-serif'),
    };
    if (this.coarse) this.paintCells(ctx);
    else this.paintObjects(ctx);
    this.picture.hidden = false;
    this.placePicture();
  }

  paintCells(ctx) {
    const c = this.coarse;
    const { k, tx, ty } = this.view;
    const side = Math.max(c.cell * k, 1);
    const cells = c.cells;
    for (let sort = 0; sort < 2; sort++) {
      ctx.fillStyle = sort ? this.colours.anno : this.colours.plain;
      for (let i = 0; i < cells.length; i += 3) {
        const plain = cells[i + 1], anno = cells[i + 2];
        if ((anno > plain ? 1 : 0) !== sort) continue;
        const row = Math.floor(cells[i] / c.columns), column = cells[i] % c.columns;
        ctx.globalAlpha = Math.min(1, 0.35 + 0.2 * Math.log2(plain + anno));
        ctx.fillRect(tx + k * (c.x0 + column * c.cell), ty - k * (c.y0 + (row + 1) * c.cell), side, side);
      }
    }
    ctx.globalAlpha = 1;
  }

  // Objects as the SVG draws them, simplified: their texts and strokes, the
  // annotative badge, and the outline of what is selected or picked.
  paintObjects(ctx) {
    const { k, tx, ty } = this.view;
    const c = this.colours;
    const X = (x) => tx + k * x, Y = (y) => ty - k * y;
    const text = (value, x, y, size, colour, align = 'left') => {
      if (!value || size * k < 2) return;
      ctx.fillStyle = colour;
      ctx.font = `${size * k}px ${c.font}`;
      ctx.textAlign = align;
      ctx.fillText(value, X(x), Y(y));
    };
    const outline = (b, colour) => {
      ctx.strokeStyle = colour;
      ctx.lineWidth = 2;
      ctx.strokeRect(X(b[0]), Y(b[3]), k * (b[2] - b[0]), k * (b[3] - b[1]));
    };
    const view = this.visibleBox();
    ctx.textBaseline = 'alphabetic';
    for (const o of this.painted) {
      const b = o.box;
      if (b[2] < view.x0 || b[0] > view.x1 || b[3] < view.y0 || b[1] > view.y1) continue;
      const u = sizeOf(o, this.unit);
      ctx.globalAlpha = o.annotative && o.current === false ? 0.4 : 1;
      const ink = o.annotative ? c.anno : c.plain;
      const words = o.annotative ? c.anno : c.text;
      ctx.strokeStyle = ink;
      ctx.lineWidth = 1.2;
      const x = o.x, y = o.y;
      switch (o.kind) {
        case 'mtext':
          String(o.text || '').split(/\n|\\P/).forEach((line, i) => text(line, x, y - i * u * 1.35, u, words));
          break;
        case 'dimension':
          ctx.beginPath();
          ctx.moveTo(X(x - u * 3.5), Y(y)); ctx.lineTo(X(x + u * 3.5), Y(y));
          ctx.moveTo(X(x - u * 3.5), Y(y - u * 0.9)); ctx.lineTo(X(x - u * 3.5), Y(y + u * 0.5));
          ctx.moveTo(X(x + u * 3.5), Y(y - u * 0.9)); ctx.lineTo(X(x + u * 3.5), Y(y + u * 0.5));
          ctx.stroke();
          text(o.text, x, y + u * 0.35, u * 0.9, words, 'center');
          break;
        case 'leader':
          ctx.beginPath();
          ctx.moveTo(X(x + u * 4.2), Y(y + u * 2)); ctx.lineTo(X(x + u * 3), Y(y + u * 2)); ctx.lineTo(X(x), Y(y));
          ctx.stroke();
          text(o.text, x + u * 4.5, y + u * 1.65, u * 0.9, words);
          break;
        case 'hatch':
          ctx.strokeRect(X(x - u * 3), Y(y + u * 1.75), k * u * 6, k * u * 3.5);
          text(o.text, x, y - u * 2.85, u * 0.8, words, 'center');
          break;
        case 'proxy':
          ctx.setLineDash([3, 2]);
          ctx.strokeRect(X(x - u * 2), Y(y + u), k * u * 4, k * u * 2);
          ctx.setLineDash([]);
          text(o.text || 'proxy', x, y - u * 0.35, u * 0.8, words, 'center');
          break;
        case 'insert':
          ctx.strokeStyle = c.plain;
          ctx.beginPath();
          ctx.moveTo(X(x - u * 0.3), Y(y)); ctx.lineTo(X(x + u * 0.3), Y(y));
          ctx.moveTo(X(x), Y(y - u * 0.3)); ctx.lineTo(X(x), Y(y + u * 0.3));
          ctx.stroke();
          for (const cd of o.constants || []) text(cd.text || cd.tag, cd.x, cd.y, sizeOf(cd, this.unit * 0.9), cd.annotative ? c.anno : c.text);
          for (const a of o.attributes || []) {
            text(a.text, a.x, a.y, sizeOf(a, this.unit * 0.9), a.annotative ? c.anno : c.text);
            if (this.picks.some((p) => p.attribute !== undefined && p.handle === a.handle)) outline(a.box, c.pick);
          }
          break;
        default:
          text(o.text, x, y, u, words);
      }
      if (o.annotative && u * k >= 3) {
        ctx.fillStyle = c.anno;
        ctx.beginPath();
        ctx.arc(X(b[2]) + BADGE_PIXELS + 1, Y(b[3]) - BADGE_PIXELS - 1, BADGE_PIXELS, 0, 2 * Math.PI);
        ctx.fill();
      }
      ctx.globalAlpha = 1;
      if (this.picks.some((p) => p.attribute === undefined && p.handle === o.handle)) outline(b, c.pick);
      else if (this.mode !== 'prompt' && this.selected.has(o.handle)) outline(b, c.accent);
    }
  }

  // Moves the coarse picture with the view until it is drawn anew.
  placePicture() {
    if (this.picture.hidden || !this.pictureView) return;
    const p = this.pictureView, v = this.view;
    const f = v.k / p.k;
    this.picture.style.transformOrigin = '0 0';
    this.picture.style.transform = `translate(${v.tx - f * p.tx}px, ${v.ty - f * p.ty}px) scale(${f})`;
  }

  // --- View --------------------------------------------------------------------------
  fit(ext = this.lastExt, fetch = true) {
    if (!ext) return;
    this.lastExt = ext;
    const { w, h } = this.size();
    // Room at the top for the selection prompt's banner, at the bottom for the legend.
    const margin = 36, top = 80, bottom = 44;
    const k = Math.min((w - 2 * margin) / Math.max(ext.w, 1e-9), (h - top - bottom) / Math.max(ext.h, 1e-9));
    this.view.k = k > 0 ? k : 1;
    this.view.tx = w / 2 - this.view.k * (ext.minX + ext.w / 2);
    this.view.ty = top + (h - top - bottom) / 2 - this.view.k * (-ext.maxY + ext.h / 2);
    this.applyView();
    if (fetch) this.viewChanged();
  }

  zoom(factor, cx = this.size().w / 2, cy = this.size().h / 2) {
    const k = Math.min(Math.max(this.view.k * factor, 1e-9), 1e9);
    const f = k / this.view.k;
    this.view.tx = cx - f * (cx - this.view.tx);
    this.view.ty = cy - f * (cy - this.view.ty);
    this.view.k = k;
    this.applyView();
    this.viewChanged();
  }

  applyView() {
    const { k, tx, ty } = this.view;
    this.root.setAttribute('transform', `translate(${tx} ${ty}) scale(${k})`);
    for (const b of this.root.querySelectorAll('.anno-badge-g')) this.placeBadge(b);
    if (this.painted) this.paint();
    else this.placePicture();
  }

  placeBadge(b) {
    b.setAttribute('transform', `translate(${b.dataset.x} ${b.dataset.y}) scale(${1 / this.view.k})`);
  }

  // The drawing's point under a point of the page.
  pointAt(clientX, clientY) {
    const rect = this.svg.getBoundingClientRect();
    const { k, tx, ty } = this.view;
    return { x: (clientX - rect.left - tx) / k, y: (ty - (clientY - rect.top)) / k };
  }

  // The object of the coarse picture under the pointer, from the host's index.
  async objectAt(e) {
    if (!this.coarse && !this.painted) return null;
    const p = this.pointAt(e.clientX, e.clientY);
    const r = PICK_PIXELS / this.view.k;
    let o = null;
    if (this.painted) {
      // The smallest box that holds the point, as the host's index chooses.
      let best = Infinity;
      for (const c of this.painted) {
        const b = c.box;
        if (p.x < b[0] - r || p.x > b[2] + r || p.y < b[1] - r || p.y > b[3] + r) continue;
        const area = (b[2] - b[0]) * (b[3] - b[1]);
        if (area < best) [o, best] = [c, area];
      }
    } else {
      const answer = await this.ask('hit', { x: p.x, y: p.y, r });
      o = answer && answer.object;
    }
    if (!o) return null;
    // Ctrl picks an attribute under the point alone.
    const inside = (b) => b && p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3];
    const a = (o.attributes || []).find((x) => inside(x.box));
    return { object: o, attribute: a ? this.attributeOf(a, o) : null };
  }

  // --- Pointer -----------------------------------------------------------------------
  installPointer() {
    // A left drag draws a selection box: left to right a window (objects
    // wholly inside), right to left a crossing (objects it touches). The
    // middle button, or the left one with Space held, pans.
    let drag = null;
    this.box = document.createElement('div');
    this.box.className = 'select-box';
    this.box.hidden = true;
    this.canvas.appendChild(this.box);
    this.svg.addEventListener('pointerenter', () => { this.pointerOver = true; });
    // The middle button pans here: no autoscroll or paste.
    this.svg.addEventListener('mousedown', (e) => { if (e.button === 1) e.preventDefault(); });
    // Space with the pointer over the drawing is for panning, also while the
    // command line has the focus; a dialog keeps its keys.
    document.addEventListener('keydown', (e) => {
      if (e.key !== ' ' || !this.pointerOver || e.target.closest?.('.window, [role="dialog"], textarea')) return;
      e.preventDefault();
      this.spaceHeld = true;
      this.svg.classList.add('is-pan-ready');
    });
    document.addEventListener('keyup', (e) => {
      if (e.key !== ' ') return;
      this.spaceHeld = false;
      this.svg.classList.remove('is-pan-ready');
    });
    this.svg.addEventListener('pointerdown', (e) => {
      if (e.button !== 0 && e.button !== 1) return;
      if (e.button === 1) e.preventDefault();
      const pan = e.button === 1 || this.spaceHeld;
      drag = { x: e.clientX, y: e.clientY, tx: this.view.tx, ty: this.view.ty, moved: false, button: e.button, pan };
      this.svg.setPointerCapture(e.pointerId);
    });
    this.svg.addEventListener('pointermove', (e) => {
      if (drag) {
        const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
        if (!drag.moved && Math.hypot(dx, dy) > 4) {
          drag.moved = true;
          if (drag.pan) this.svg.classList.add('is-panning');
          this.hideCard();
        }
        if (drag.moved && drag.pan) {
          this.view.tx = drag.tx + dx;
          this.view.ty = drag.ty + dy;
          this.applyView();
          this.viewChanged();
        } else if (drag.moved) this.showBox(drag, e);
        return;
      }
      this.hover(e);
    });
    this.svg.addEventListener('pointerup', (e) => {
      const d = drag;
      drag = null;
      this.svg.classList.remove('is-panning');
      this.box.hidden = true;
      if (d && d.moved && !d.pan) return this.selectBox(d, e);
      if (!d || d.moved || d.button !== 0 || d.pan) return undefined;
      const target = document.elementFromPoint(e.clientX, e.clientY);
      const node = target && target.closest ? target.closest('.attr, .ent') : null;
      if (node || (!this.coarse && !this.painted)) return this.activate(this.targetOf(node), e);
      const ev = { shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey };
      return this.objectAt(e).then((found) => this.activate(found && {
        handle: found.object.handle,
        attribute: found.attribute && { handle: found.attribute.handle, block: found.object.handle, attribute: found.attribute.number },
      }, ev));
    });
    this.svg.addEventListener('pointerleave', () => {
      this.pointerOver = false;
      this.hoverAt = null;
      this.hideCard();
    });
    this.svg.addEventListener('wheel', (e) => {
      e.preventDefault();
      const rect = this.svg.getBoundingClientRect();
      this.zoom(Math.exp(-e.deltaY * 0.0015), e.clientX - rect.left, e.clientY - rect.top);
    }, { passive: false });
    this.svg.addEventListener('keydown', (e) => {
      const node = e.target.closest && e.target.closest('.attr, .ent');
      if (node && (e.key === ' ' || e.key === 'Enter' && this.mode !== 'prompt')) {
        e.preventDefault();
        this.activate(this.targetOf(node), e);
      }
    });
    this.svg.addEventListener('focusin', (e) => {
      const node = e.target.closest && e.target.closest('.attr, .ent');
      if (node) this.showCard(this.objects.get(node.getAttribute('data-handle')), node.getBoundingClientRect());
    });
    this.svg.addEventListener('focusout', () => this.hideCard());
    // A right-click on an object: what can be done with it (the page's menu).
    this.svg.addEventListener('contextmenu', async (e) => {
      e.preventDefault();
      if (this.mode !== 'select' || !this.onContextMenu) return;
      this.hideCard();
      const node = e.target.closest && e.target.closest('.ent');
      let object = node ? this.objects.get(node.getAttribute('data-handle')) : null;
      if (!object && (this.coarse || this.painted)) object = (await this.objectAt(e))?.object || null;
      if (object) this.onContextMenu({ x: e.clientX, y: e.clientY, object });
    });
  }

  // The selection box from where the drag began to the pointer: solid for a
  // window, dashed for a crossing.
  showBox(d, e) {
    const rect = this.canvas.getBoundingClientRect();
    const crossing = e.clientX < d.x;
    Object.assign(this.box.style, {
      left: `${Math.min(d.x, e.clientX) - rect.left}px`, top: `${Math.min(d.y, e.clientY) - rect.top}px`,
      width: `${Math.abs(e.clientX - d.x)}px`, height: `${Math.abs(e.clientY - d.y)}px`,
    });
    this.box.classList.toggle('is-crossing', crossing);
    this.box.hidden = false;
  }

  // The objects of the box, from the host's index: at the prompt they are
  // picked (Shift takes them out); otherwise they become the selection
  // (Shift or Ctrl adds them to it).
  async selectBox(d, e) {
    const a = this.pointAt(d.x, d.y), b = this.pointAt(e.clientX, e.clientY);
    const crossing = e.clientX < d.x;
    const mods = { shiftKey: e.shiftKey, ctrlKey: e.ctrlKey || e.metaKey };
    this.boxing = (this.boxing || 0) + 1;
    this.svg.setAttribute('data-boxing', 'true');
    try {
      const answer = await this.ask('box', {
        x0: Math.min(a.x, b.x), y0: Math.min(a.y, b.y), x1: Math.max(a.x, b.x), y1: Math.max(a.y, b.y), crossing: crossing ? 1 : 0,
      });
      const handles = (answer && answer.handles) || [];
      if (this.mode === 'prompt') {
        const has = (h) => this.picks.some((p) => p.attribute === undefined && p.handle === h);
        if (mods.shiftKey) this.picks = this.picks.filter((p) => p.attribute !== undefined || !handles.includes(p.handle));
        else for (const h of handles) if (!has(h)) this.picks.push({ handle: h });
        this.refreshMarks();
        this.onPickChange();
        return;
      }
      if (this.mode !== 'select') return;
      const next = mods.shiftKey || mods.ctrlKey ? [...new Set([...this.selected, ...handles])] : handles;
      if (JSON.stringify(next) === JSON.stringify([...this.selected])) return;
      this.selected = new Set(next);
      this.refreshMarks();
      this.selecting = (this.selecting || 0) + 1;
      await Promise.resolve(this.onSelect(next)).finally(() => { this.selecting--; });
    } finally {
      if (--this.boxing === 0) this.svg.removeAttribute('data-boxing');
    }
  }

  // What a node of the SVG stands for: its object, and the attribute when it is one.
  targetOf(node) {
    if (!node) return null;
    if (!node.classList.contains('attr')) return { handle: node.getAttribute('data-handle') };
    const a = this.objects.get(node.getAttribute('data-handle'));
    return { handle: node.parentNode.getAttribute('data-handle'), attribute: { handle: a.handle, block: a.owner, attribute: a.number } };
  }

  // A click (or Space) on an object, an attribute or the empty drawing.
  activate(target, e) {
    const sub = e.ctrlKey || e.metaKey;
    if (this.mode === 'prompt') {
      if (!target) return;
      const pick = target.attribute && sub ? target.attribute : { handle: target.handle };
      const same = (p) => p.handle === pick.handle && (p.attribute === undefined) === (pick.attribute === undefined);
      const at = this.picks.findIndex(same);
      if (at >= 0) this.picks.splice(at, 1);
      else this.picks.push(pick);
      this.refreshMarks();
      this.onPickChange();
      return;
    }
    if (this.mode !== 'select') return;
    const handle = target ? target.handle : null;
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
    const at = { left: e.clientX + 14, top: e.clientY + 14, pointer: true };
    if (target) return this.showCard(this.objects.get(target.getAttribute('data-handle')), at);
    if (!this.coarse && !this.painted) return this.hideCard();
    // On the canvas: one question at a time, for the latest point.
    this.hoverAt = { e: { clientX: e.clientX, clientY: e.clientY }, at };
    if (this.hovering) return undefined;
    this.hovering = true;
    const next = () => {
      const h = this.hoverAt;
      if (!h) {
        this.hovering = false;
        return;
      }
      this.hoverAt = null;
      this.objectAt(h.e).then((found) => {
        if (found) this.showCard(found.object, h.at);
        else this.hideCard();
        next();
      });
    };
    next();
    return undefined;
  }

  showCard(o, at) {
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
      const current = this.summary && this.summary.currentScale;
      for (const s of o.scales || []) {
        const c = document.createElement('span');
        c.className = 'chip';
        c.textContent = s;
        // The scale the drawing is shown at.
        if (s === current) {
          c.classList.add('is-current');
          c.setAttribute('aria-current', 'true');
          c.title = t('the current scale');
        }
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
