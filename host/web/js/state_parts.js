// Parts of the published state that the page puts together again.

// What changes seldom and is long (a table's rows, the reasons the
// scale-list editor keeps scales, the drawing's scale names) comes as a part
// of the state of its own, sent only when it changed. The drawing, a modal
// or a view names it with "<key>Part"; it is put back as <key> here, so the
// rest of the page sees them whole.
function resolved(object, state) {
  let copy = null;
  for (const [key, name] of Object.entries(object)) {
    if (!key.endsWith('Part') || typeof name !== 'string') continue;
    copy = copy || { ...object };
    copy[key.slice(0, -'Part'.length)] = state[name] ?? null;
  }
  return copy || object;
}

export function withParts(state) {
  if (state.drawing && typeof state.drawing === 'object') {
    const drawing = resolved(state.drawing, state);
    if (drawing !== state.drawing) state = { ...state, drawing };
  }
  const ui = state.ui;
  if (!ui || !Array.isArray(ui.stack)) return state;
  const stack = ui.stack.map((modal) => {
    const m = resolved(modal, state);
    if (!m.views) return m;
    let views = null;
    for (const [id, view] of Object.entries(m.views)) {
      const v = resolved(view, state);
      if (v === view) continue;
      views = views || { ...m.views };
      views[id] = v;
    }
    return views ? { ...m, views } : m;
  });
  return { ...state, ui: { ...ui, stack } };
}

// A part as it arrives, put over the one the page has: a long array may
// come as {"splice": [start, deleteCount, elements]} of the last one.
export function merged(previous, value) {
  if (value && !Array.isArray(value) && Array.isArray(value.splice) && Array.isArray(previous)) {
    const [start, count, elements] = value.splice;
    return previous.slice(0, start).concat(elements, previous.slice(start + count));
  }
  return value;
}
