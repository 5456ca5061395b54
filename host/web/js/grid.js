// A table view as an ARIA grid: column headers, rows as the toolkit shows
// them, single and multiple selection (click, Shift, Ctrl), in-place editing
// (double-click, F2 or the dialog's edit item; Enter ends, Esc aborts), rows
// dragged with a drop marker between rows, and Alt+Up/Down to move a row
// with the same drag-and-drop events.
import { t } from './texts.js';
let gridCount = 0;
const ROW_HEIGHT = 26;
// A table longer than this draws only the rows in and around its view (rows
// are of one height, so the rest is room kept above and below them).
const WINDOWED_ABOVE = 300;
const WINDOW_MARGIN = 60;

export class Grid {
  constructor(fileView, { send, toast, inScroll }) {
    this.id = fileView.id;
    this.columns = fileView.columns || [];
    this.inFlight = 0;
    this.send = async (event) => {
      this.inFlight++;
      try {
        return await send(event);
      } finally {
        this.inFlight--;
      }
    };
    this.toast = toast;
    this.inScroll = inScroll;
    this.domId = `grid-${++gridCount}`;
    this.state = { rows: [], selection: [], selectedRow: -1, editing: null, multipleSelection: true };
    this.cursor = -1;       // the row the keyboard is on
    this.cursorColumn = -1; // the cell the keyboard would edit
    this.anchor = -1;       // where a Shift range starts
    this.editKey = '';      // which edit the input shows
    this.typed = null;      // the text typed into the edited cell, not yet sent
    this.enabled = true;
    this.headerWidths = [];
    this.protection = null; // why a row's scale is kept, by the row's number
    this.identity = null;   // per row: its number from the host

    const root = document.createElement('div');
    root.className = 'grid';
    root.setAttribute('role', 'grid');
    root.tabIndex = 0;
    root.setAttribute('aria-label', fileView.label || 'Scales');
    this.root = root;
    this.head = document.createElement('div');
    this.head.className = 'grid-head';
    this.head.setAttribute('role', 'row');
    this.body = document.createElement('div');
    this.body.className = 'grid-body';
    this.body.setAttribute('role', 'rowgroup');
    this.marker = document.createElement('div');
    this.marker.className = 'drop-marker';
    this.marker.hidden = true;
    root.append(this.head, this.body);
    this.body.appendChild(this.marker);

    root.addEventListener('keydown', (e) => this.keydown(e));
    root.addEventListener('focus', () => root.classList.add('has-focus'));
    root.addEventListener('blur', () => root.classList.remove('has-focus'));
    root.addEventListener('focusin', () => root.classList.add('has-focus'));
    root.addEventListener('focusout', (e) => {
      if (!root.contains(e.relatedTarget)) root.classList.remove('has-focus');
    });
    this.body.addEventListener('pointerdown', (e) => this.pointerdown(e));
    this.body.addEventListener('scroll', () => {
      if (this.drawn && this.drawn.windowed && !this.covers(this.drawn, this.viewRange())) this.drawWindow();
    });
    new ResizeObserver(() => {
      this.alignHead();
      if (this.drawn && this.drawn.windowed && !this.covers(this.drawn, this.viewRange())) this.drawWindow();
    }).observe(this.body);
  }

  // While the body shows a scrollbar, the header leaves the same room at its
  // end, so each header stays over its column.
  alignHead() {
    this.head.style.paddingRight = `${this.body.offsetWidth - this.body.clientWidth}px`;
  }

  // Each column's width from the interface file, widened where its header or
  // its longest number would not fit (`fits`: the room they need); the
  // column widest in the file takes what is left, down to its own `fits`.
  columnWidths() {
    const fits = this.columns.map((c, i) => Math.ceil(Math.max(this.headerWidths[i] || 0, this.numberWidths?.[i] || 0)));
    const file = this.columns.map((c) => c.width || 80);
    const widths = file.map((w, i) => Math.max(w, fits[i]));
    return { widths, fits, widest: file.indexOf(Math.max(...file)) };
  }

  template() {
    const { widths, fits, widest } = this.columnWidths();
    return widths.map((w, i) => (i === widest ? `minmax(${fits[i]}px, 1fr)` : `${w}px`)).join(' ');
  }

  // How much wider the table has to be for every header and number to fit
  // beside the body's scrollbar (0 when they do, or while it is not shown).
  shortfall() {
    if (!this.body.clientWidth) return 0;
    const { widths, fits, widest } = this.columnWidths();
    const need = widths.reduce((sum, w, i) => sum + (i === widest ? fits[i] : w), 0);
    return Math.max(0, need - this.body.clientWidth);
  }

  // The room each header text needs, in the header's font.
  measureHeaders(columns) {
    const key = columns.map((c) => c.header || '').join('\u0000');
    if (key === this.headerKey) return;
    this.headerKey = key;
    const context = document.createElement('canvas').getContext('2d');
    const style = getComputedStyle(this.head);
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    this.headerWidths = columns.map((c) => (c.header ? context.measureText(c.header).width + 10 : 0));
  }

  // The room the longest number of each number column needs (the digits are
  // of one width, so the longest text is the widest), in the rows' font.
  measureNumbers(rows) {
    const longest = this.columns.map(() => '');
    for (const cells of rows)
      cells.forEach((text, c) => {
        if (String(text).length > longest[c].length) longest[c] = String(text);
      });
    const context = document.createElement('canvas').getContext('2d');
    const style = getComputedStyle(this.body);
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    this.numberWidths = longest.map((text, c) => (this.columnClass(c) === 'cell-num' && text ? context.measureText(text).width + 16 : 0));
  }

  columnClass(i) {
    const c = this.columns[i] || {};
    const f = String(c.formatter || '');
    if (/Number/i.test(f)) return 'cell-num';
    // A narrow column of plain text that nobody edits: the equal mark.
    if (!c.editable && !f && (c.width || 80) <= 40) return 'cell-mark';
    return '';
  }

  // Each row's number from the host, which stays with the row's scale
  // through edits, refused edits, drags and resets; the host's marks are
  // keyed by it.
  track(protection) {
    this.protection = protection || null;
    this.identity = (this.state.rowIds || []).map((id) => (id === null || id === undefined ? null : String(id)));
  }

  // Why a row's scale cannot be deleted (or edited), or ''.
  reason(r) {
    const id = this.identity && this.identity[r];
    const why = this.protection && id !== null && id !== undefined && this.protection[id];
    if (!why) return '';
    const parts = [];
    if (why.xref) parts.push(t('From an external reference'));
    if (why.unit) parts.push(t('The unit scale'));
    if (why.uses) {
      // After a comma the use is told in lower case: "From an external reference, used by 1 object".
      if (parts.length) parts.push(why.uses === 1 ? t('used by 1 object') : t('used by {n} objects', { n: why.uses }));
      else parts.push(why.uses === 1 ? t('Used by 1 object') : t('Used by {n} objects', { n: why.uses }));
    }
    const tail = why.xref ? t('cannot be edited or deleted') : t('can be renamed, not deleted');
    return `${parts.join(', ')}: ${tail}`;
  }

  // The first reason among the selected rows.
  selectionReason() {
    for (const r of this.state.selection || []) if (this.reason(r)) return this.reason(r);
    return '';
  }

  update(state, enabled, protection) {
    this.enabled = enabled;
    const columns = state.columns || [];
    // Header texts come resolved from the toolkit.
    this.measureHeaders(columns);
    this.measureNumbers(state.rows || []);
    this.head.style.gridTemplateColumns = this.template();
    this.head.textContent = '';
    columns.forEach((c, i) => {
      const h = document.createElement('div');
      h.setAttribute('role', 'columnheader');
      h.textContent = c.header || '';
      if (this.columnClass(i) === 'cell-num') h.style.textAlign = 'right';
      if (this.columnClass(i) === 'cell-mark') h.style.textAlign = 'center';
      this.head.appendChild(h);
    });
    this.columnsState = columns;
    const prev = this.state;
    this.state = state;
    this.track(protection);
    this.root.setAttribute('aria-multiselectable', String(!!state.multipleSelection));
    this.root.setAttribute('aria-rowcount', String((state.rows || []).length));
    this.root.setAttribute('aria-disabled', String(!enabled));
    const rows = state.rows || [];
    if (this.cursor >= rows.length) this.cursor = rows.length - 1;
    // The keyboard's row follows a selection the dialog made, not the echo
    // of the page's own acts (which may arrive after the next key).
    if (!this.inFlight && prev.selectedRow !== state.selectedRow && state.selectedRow >= 0) this.cursor = state.selectedRow;
    if (this.cursor < 0 && (state.selection || []).length) this.cursor = state.selection[0];
    if (this.cursorColumn < 0) this.cursorColumn = Math.max(0, this.columns.findIndex((c) => c.editable));
    this.renderRows();
  }

  renderRows() {
    const scroll = this.body.scrollTop;
    const hadFocus = this.root.contains(document.activeElement);
    const editing = this.state.editing;
    const key = editing ? `${editing.row}:${editing.column}` : '';
    if (key !== this.editKey) {
      this.typed = null;
      this.freshEdit = !!editing;
    }
    // The same edit drawn anew keeps what the user sees in the field: its
    // text, caret and selection.
    const kept = editing && key === this.editKey && this.input
      ? { value: this.input.value, start: this.input.selectionStart, end: this.input.selectionEnd } : null;
    this.keptSelection = kept;
    this.editKey = key;
    const rows = this.state.rows || [];
    const selected = new Set(this.state.selection || []);
    const template = this.template();
    if (!this.redrawSelection(rows, selected, template)) this.drawRows(rows, selected, template, editing, kept);
    this.body.scrollTop = scroll;
    this.alignHead();
    if (this.cursor >= 0) this.root.setAttribute('aria-activedescendant', `${this.domId}-row-${this.cursor}`);
    else this.root.removeAttribute('aria-activedescendant');
    if (editing) this.focusEditor();
    else if (hadFocus && !this.root.contains(document.activeElement)) this.root.focus();
    this.scrollToCursor();
  }

  // When only the selection or the keyboard's row moved (the same rows,
  // columns and reasons, no edit), marks the rows that changed instead of
  // drawing them all again: a long table's rows are thousands of nodes.
  redrawSelection(rows, selected, template) {
    const last = this.drawn;
    const identity = this.identity || [];
    const same = last && !this.state.editing && !last.editing && rows.length && last.rows === rows &&
      (!last.windowed || this.covers(last, this.viewRange())) &&
      last.template === template && last.protection === this.protection &&
      last.identity.length === identity.length && last.identity.every((id, i) => id === identity[i]);
    if (!same) return false;
    const mark = (r, on) => this.rowNodes[r]?.setAttribute('aria-selected', String(on));
    for (const r of last.selected) if (!selected.has(r)) mark(r, false);
    for (const r of selected) if (!last.selected.has(r)) mark(r, true);
    if (last.cursor !== this.cursor) {
      this.rowNodes[last.cursor]?.classList.remove('is-cursor');
      this.rowNodes[this.cursor]?.classList.add('is-cursor');
    }
    this.drawn = { ...last, selected, cursor: this.cursor };
    return true;
  }

  // The rows the body's view shows: [first, end). Before the dialog is laid
  // out the body may stand as tall as all its rows; no view is taller than
  // the page's.
  viewRange() {
    const first = Math.floor(this.body.scrollTop / ROW_HEIGHT);
    const height = Math.min(this.body.clientHeight || window.innerHeight, window.innerHeight);
    return [first, first + Math.ceil(height / ROW_HEIGHT) + 1];
  }

  covers(drawn, [first, end]) {
    return first >= drawn.start && Math.min(end, drawn.rows.length) <= drawn.end;
  }

  // Draws the rows around the view again (after a scroll), keeping the
  // edit's text and, when it had it, the focus.
  drawWindow() {
    const editing = this.state.editing;
    const old = this.input;
    let kept = null;
    if (editing && old) kept = { value: old.value, start: old.selectionStart, end: old.selectionEnd };
    else if (editing && this.typed !== null) kept = { value: this.typed, start: this.typed.length, end: this.typed.length };
    const focused = old && document.activeElement === old;
    const hadFocus = this.root.contains(document.activeElement);
    this.drawRows(this.state.rows || [], new Set(this.state.selection || []), this.template(), editing, kept);
    if (focused && this.input) {
      this.input.focus({ preventScroll: true });
      this.input.setSelectionRange(kept.start, kept.end);
    } else if (hadFocus && !this.root.contains(document.activeElement)) {
      this.root.focus({ preventScroll: true });
    }
  }

  drawRows(rows, selected, template, editing, kept) {
    // A long table: the rows around the view, from an even row so that the
    // stripes stay on the same rows.
    const windowed = rows.length > WINDOWED_ABOVE;
    let start = 0, end = rows.length;
    if (windowed) {
      const [first, last] = this.viewRange();
      start = Math.max(0, first - WINDOW_MARGIN) & ~1;
      end = Math.min(rows.length, last + WINDOW_MARGIN);
    }
    const scroll = this.body.scrollTop;  // lost while the rows are out
    [...this.body.querySelectorAll('.grid-row, .grid-empty, .grid-spacer')].forEach((n) => n.remove());
    this.rowNodes = [];
    this.input = null;
    // Room for the rows not drawn; the drop marker goes last, so that the
    // first row drawn is the body's second child, as row 0 is otherwise.
    const spacer = (rowCount) => {
      const room = document.createElement('div');
      room.className = 'grid-spacer';
      room.style.height = `${rowCount * ROW_HEIGHT}px`;
      return room;
    };
    if (windowed) this.body.appendChild(spacer(start));
    this.drawn = {
      rows, template, selected, cursor: this.cursor, editing: !!editing, windowed, start, end,
      protection: this.protection, identity: (this.identity || []).slice(),
    };
    rows.slice(start, end).forEach((cells, i) => {
      const r = start + i;
      const row = document.createElement('div');
      row.className = 'grid-row';
      row.id = `${this.domId}-row-${r}`;
      row.setAttribute('role', 'row');
      row.setAttribute('aria-rowindex', String(r + 1));
      row.setAttribute('aria-selected', String(selected.has(r)));
      row.dataset.row = r;
      row.style.gridTemplateColumns = template;
      if (r === this.cursor) row.classList.add('is-cursor');
      const reason = this.reason(r);
      if (reason) row.title = reason;
      cells.forEach((text, c) => {
        const cell = document.createElement('div');
        cell.setAttribute('role', 'gridcell');
        cell.dataset.column = c;
        const cls = this.columnClass(c);
        if (cls) cell.classList.add(cls);
        if (editing && editing.row === r && editing.column === c) {
          cell.classList.add('cell-editing');
          const input = document.createElement('input');
          input.className = 'cell-input' + (cls === 'cell-num' ? ' cell-num' : '');
          input.type = 'text';
          input.spellcheck = false;
          input.setAttribute('aria-label', `${(this.columnsState[c] || {}).header || 'Cell'}, row ${r + 1}`);
          input.value = kept ? kept.value : editing.text;
          input.addEventListener('input', () => {
            this.typed = input.value;
          });
          input.addEventListener('keydown', (e) => this.editorKey(e, input));
          cell.appendChild(input);
          this.input = input;
        } else {
          cell.textContent = text;
          const nameColumn = c === Math.max(0, this.columns.findIndex((k) => k.identifier === 'name'));
          if (reason && nameColumn) {
            const mark = document.createElement('span');
            mark.className = 'scale-guard';
            mark.setAttribute('role', 'img');
            mark.setAttribute('aria-label', reason);
            mark.title = reason;
            cell.prepend(mark);
          } else if (nameColumn && this.protection) {
            // The mark's room, so that the names of all rows line up.
            const room = document.createElement('span');
            room.className = 'scale-guard-room';
            room.setAttribute('aria-hidden', 'true');
            cell.prepend(room);
          }
        }
        row.appendChild(cell);
      });
      this.body.appendChild(row);
      this.rowNodes[r] = row;
    });
    if (windowed) this.body.append(spacer(rows.length - end), this.marker);
    this.body.scrollTop = scroll;
    if (!rows.length) {
      const empty = document.createElement('div');
      empty.className = 'grid-empty';
      empty.textContent = t('No scales');
      this.body.appendChild(empty);
    }
  }

  // Focuses the cell being edited; true when there is one.
  focusEditor() {
    if (!this.input) return false;
    if (document.activeElement !== this.input) {
      this.input.focus();
      if (this.freshEdit) this.input.select();
      else if (this.keptSelection) this.input.setSelectionRange(this.keptSelection.start, this.keptSelection.end);
      else this.input.setSelectionRange(this.input.value.length, this.input.value.length);
    }
    // A fresh edit selects its text once the field really has the focus.
    if (document.activeElement === this.input) this.freshEdit = false;
    return true;
  }

  scrollToCursor() {
    const windowed = this.drawn && this.drawn.windowed;
    const row = this.body.querySelector(`[data-row="${this.cursor}"]`);
    if (!row && !(windowed && this.cursor >= 0)) return;
    const top = row ? row.offsetTop : this.cursor * ROW_HEIGHT;
    const bottom = top + (row ? row.offsetHeight : ROW_HEIGHT);
    if (top < this.body.scrollTop) this.body.scrollTop = top;
    else if (bottom > this.body.scrollTop + this.body.clientHeight) this.body.scrollTop = bottom - this.body.clientHeight;
    // The keyboard's row is drawn at once, not only when the scroll arrives.
    if (windowed && !this.covers(this.drawn, this.viewRange())) this.drawWindow();
  }

  // --- Editing ---------------------------------------------------------------------
  // Sends the typed text (once) so that the host's cell holds what the user sees.
  async flushTyping() {
    const editing = this.state.editing;
    if (!editing || this.typed === null || this.typed === editing.text) return;
    const text = this.typed;
    this.typed = null;
    await this.send({ type: text });
  }

  async commitEdit() {
    const editing = this.state.editing;
    if (!editing) return;
    if (this.typed !== null && (this.typed !== editing.text || !editing.changed)) {
      if (this.typed !== editing.text) {
        const text = this.typed;
        const r = await this.send({ type: text });
        if (!r.accepted) return;
      }
    }
    this.typed = null;
    return this.send({ end: true });
  }

  editorKey(e, input) {
    if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      this.typed = input.value;
      this.commitEdit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      this.typed = null;
      this.send({ abort: true });
    } else if (e.key === 'Tab') {
      // Tab and Shift+Tab end the edit and begin one on the next or previous
      // editable cell of the row, so a row is typed in one go.
      e.preventDefault();
      const { row, column } = this.state.editing;
      const step = e.shiftKey ? -1 : 1;
      let next = -1;
      for (let c = column + step; c >= 0 && c < this.columns.length; c += step) {
        if ((this.columns[c] || {}).editable) {
          next = c;
          break;
        }
      }
      this.typed = input.value;
      this.commitEdit().then((r) => {
        if (next >= 0 && r && r.accepted && !(r.result && r.result.result === 'refused')) this.beginEdit(row, next);
      });
    }
    e.stopPropagation();
  }

  beginEdit(row, column) {
    if (!this.enabled) return;
    if (!(this.columns[column] || {}).editable) {
      this.toast(t('This column cannot be edited.'));
      return;
    }
    this.send({ begin: [row, column] }).then((r) => {
      if (r.accepted && r.result && r.result.result === 'denied') this.toast(this.reason(row) || t('This cell cannot be edited.'));
    });
  }

  // --- Selection -------------------------------------------------------------------
  select(rows) {
    const now = [...(this.state.selection || [])].sort((a, b) => a - b);
    const next = [...new Set(rows)].sort((a, b) => a - b);
    if (JSON.stringify(now) === JSON.stringify(next)) return Promise.resolve({ accepted: true });
    return this.send({ select: next });
  }

  rowAt(e) {
    const row = e.target.closest('.grid-row');
    return row ? Number(row.dataset.row) : -1;
  }

  clickSelect(r, e) {
    const multiple = this.state.multipleSelection;
    const sel = new Set(this.state.selection || []);
    let next;
    if (e.shiftKey && multiple && this.anchor >= 0) {
      const [a, b] = [Math.min(this.anchor, r), Math.max(this.anchor, r)];
      next = e.ctrlKey || e.metaKey ? [...sel] : [];
      for (let i = a; i <= b; i++) next.push(i);
    } else if ((e.ctrlKey || e.metaKey) && multiple) {
      if (sel.has(r)) sel.delete(r);
      else sel.add(r);
      next = [...sel];
      this.anchor = r;
    } else {
      next = [r];
      this.anchor = r;
    }
    this.cursor = r;
    return this.select(next);
  }

  // A second press on the same cell soon after the first is a double-click.
  // Told apart here rather than by the browser's dblclick, which is lost
  // when the first click's selection redraws the rows in between.
  isDoubleClick(e, r) {
    const cell = e.target.closest('[data-column]');
    const column = cell ? Number(cell.dataset.column) : -1;
    const last = this.lastPress;
    this.lastPress = { time: e.timeStamp, row: r, column, x: e.clientX, y: e.clientY };
    if (!last || e.shiftKey || e.ctrlKey || e.metaKey || column < 0) return -1;
    const quick = e.timeStamp - last.time < 500 && Math.hypot(e.clientX - last.x, e.clientY - last.y) < 6;
    if (!quick || last.row !== r || last.column !== column) return -1;
    this.lastPress = null;
    return column;
  }

  // --- Dragging --------------------------------------------------------------------
  pointerdown(e) {
    if (!this.enabled || e.button !== 0 || e.target.closest('.cell-input')) return;
    const r = this.rowAt(e);
    if (r < 0) {
      if (!e.shiftKey && !e.ctrlKey && !e.metaKey) this.select([]);
      return;
    }
    e.preventDefault();
    this.root.focus();
    const column = this.isDoubleClick(e, r);
    if (column >= 0) {
      this.beginEdit(r, column);
      return;
    }
    const wasSelected = (this.state.selection || []).includes(r);
    if (!(wasSelected && !e.shiftKey && !e.ctrlKey && !e.metaKey)) this.clickSelect(r, e);
    const start = { x: e.clientX, y: e.clientY };
    let dragging = false;
    let drop = null;
    const rows = wasSelected && !e.shiftKey && !e.ctrlKey ? [...this.state.selection].sort((a, b) => a - b) : [r];
    const move = (ev) => {
      if (!dragging && Math.abs(ev.clientY - start.y) > 5) {
        dragging = true;
        for (const i of rows) this.rowNode(i)?.classList.add('is-dragging');
      }
      if (dragging) drop = this.showDrop(ev.clientX, ev.clientY);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      this.hideDrop();
      this.body.querySelectorAll('.is-dragging').forEach((n) => n.classList.remove('is-dragging'));
      if (!dragging) {
        // A plain click on a row of a multiple selection selects that row alone.
        if (wasSelected && !e.shiftKey && !e.ctrlKey && !e.metaKey) this.clickSelect(r, e);
        return;
      }
      if (drop) this.dropRows(rows, drop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  rowNode(r) {
    return this.body.querySelector(`[data-row="${r}"]`);
  }

  // Where a drop at the pointer goes: between rows ({to}) or onto the middle
  // of a row ({on}); null outside the table.
  dropAt(x, y) {
    const box = this.body.getBoundingClientRect();
    if (x < box.left || x > box.right || y < box.top - 4 || y > box.bottom + 4) return null;
    const n = (this.state.rows || []).length;
    const offset = y - box.top + this.body.scrollTop;
    const r = Math.floor(offset / ROW_HEIGHT);
    if (r >= n) return { to: n };
    if (r < 0) return { to: 0 };
    const within = offset - r * ROW_HEIGHT;
    if (within < ROW_HEIGHT * 0.3) return { to: r };
    if (within > ROW_HEIGHT * 0.7) return { to: r + 1 };
    return { on: r };
  }

  showDrop(x, y) {
    const drop = this.dropAt(x, y);
    this.body.querySelectorAll('.is-drop-target').forEach((n) => n.classList.remove('is-drop-target'));
    if (!drop) {
      this.marker.hidden = true;
      return null;
    }
    if (drop.on !== undefined) {
      this.marker.hidden = true;
      this.rowNode(drop.on)?.classList.add('is-drop-target');
    } else {
      this.marker.hidden = false;
      this.marker.style.top = `${drop.to * ROW_HEIGHT - 1}px`;
    }
    return drop;
  }

  hideDrop() {
    this.marker.hidden = true;
    this.body.querySelectorAll('.is-drop-target').forEach((n) => n.classList.remove('is-drop-target'));
  }

  async dropRows(rows, drop) {
    const r = await this.send({ drag: rows, ...drop });
    const result = r.result && r.result.result;
    if (r.accepted && (result === 'refused' || result === 'declined')) {
      this.toast(result === 'refused' ? t('The table does not take a drop there.') : t('Nothing moved.'));
    }
    return r;
  }

  // --- Keyboard --------------------------------------------------------------------
  async keydown(e) {
    if (e.target !== this.root) return;
    const rows = (this.state.rows || []).length;
    const multiple = this.state.multipleSelection;
    const key = e.key;
    if ((key === 'ArrowUp' || key === 'ArrowDown') && e.altKey) {
      e.preventDefault();
      const r = this.cursor;
      if (r < 0) return;
      const up = key === 'ArrowUp';
      if ((up && r === 0) || (!up && r >= rows - 1)) return;
      // The same events as a drag of the row to just above its new place.
      const answer = await this.dropRows([r], { to: up ? r - 1 : r + 2 });
      if (answer.accepted) {
        this.cursor = up ? r - 1 : r + 1;
        this.anchor = this.cursor;
        await this.select([this.cursor]);
      }
      return;
    }
    if (['ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'].includes(key)) {
      e.preventDefault();
      if (!rows) return;
      let r = this.cursor < 0 ? 0 : this.cursor;
      const page = Math.max(1, Math.floor(this.body.clientHeight / ROW_HEIGHT) - 1);
      if (key === 'ArrowUp') r = Math.max(0, r - (this.cursor < 0 ? 0 : 1));
      if (key === 'ArrowDown') r = Math.min(rows - 1, r + (this.cursor < 0 ? 0 : 1));
      if (key === 'Home') r = 0;
      if (key === 'End') r = rows - 1;
      if (key === 'PageUp') r = Math.max(0, r - page);
      if (key === 'PageDown') r = Math.min(rows - 1, r + page);
      if (e.shiftKey && multiple) {
        if (this.anchor < 0) this.anchor = this.cursor < 0 ? r : this.cursor;
        this.cursor = r;
        const [a, b] = [Math.min(this.anchor, r), Math.max(this.anchor, r)];
        const next = [];
        for (let i = a; i <= b; i++) next.push(i);
        await this.select(next);
      } else if (e.ctrlKey && multiple) {
        this.cursor = r;  // moves without selecting; Space toggles
        this.renderRows();
      } else {
        this.cursor = r;
        this.anchor = r;
        await this.select([r]);
      }
      this.renderRows();
      return;
    }
    if (key === 'ArrowLeft' || key === 'ArrowRight') {
      e.preventDefault();
      const editable = this.columns.map((c, i) => (c.editable ? i : -1)).filter((i) => i >= 0);
      if (!editable.length) return;
      const at = Math.max(0, editable.indexOf(this.cursorColumn));
      this.cursorColumn = editable[(at + (key === 'ArrowRight' ? 1 : -1) + editable.length) % editable.length];
      const header = (this.columnsState[this.cursorColumn] || {}).header || '';
      this.toast(t('Editing column: {header}', { header }), 900);
      return;
    }
    if (key === ' ') {
      e.preventDefault();
      if (this.cursor < 0) return;
      const sel = new Set(this.state.selection || []);
      if ((e.ctrlKey || e.metaKey) && multiple) {
        if (sel.has(this.cursor)) sel.delete(this.cursor);
        else sel.add(this.cursor);
        await this.select([...sel]);
      } else {
        await this.select([this.cursor]);
      }
      this.anchor = this.cursor;
      return;
    }
    if (key === 'F2') {
      e.preventDefault();
      if (this.cursor >= 0) this.beginEdit(this.cursor, this.cursorColumn);
      return;
    }
    if ((key === 'a' || key === 'A') && (e.ctrlKey || e.metaKey) && multiple) {
      e.preventDefault();
      await this.select([...Array(rows).keys()]);
    }
  }
}
