// The page: follows the host's published state and renders the drawing, the
// command line, the modal stack and the status line from it.
import { t, setLanguage, translatePage } from './texts.js';
import { send, follow, ask, helpAddress, waitingForAnswers, onAnswer } from './api.js';
import { TypeAhead } from './typeahead.js';
import { DrawingView } from './drawing.js';
import { CommandLine } from './commandline.js';
import { ModalLayer } from './dialogs.js';
import { ScaleStatus } from './annoscale.js';
import { showContextMenu } from './context_menu.js';

const $ = (id) => document.getElementById(id);

let state = null;
let language = 'en';
let translatedFor = null;  // the language the page's own texts are in
const interfaces = new Map();

function toast(text, ms = 2600) {
  const t = document.createElement('div');
  t.className = 'toast';
  t.setAttribute('role', 'status');
  t.textContent = text;
  document.querySelectorAll('.toast').forEach((n) => n.remove());
  document.body.appendChild(t);
  setTimeout(() => t.remove(), ms);
}

// Sends an event; a refusal is shown where the user looks.
async function act(event) {
  const r = await send(event);
  if (!r.accepted && r.error) toast(r.error, 4000);
  return r;
}

// The newest state the page has drawn.
let drawnVersion = 0;

// Keys typed before the page has drawn what the host made of the acts before
// them wait for it (the dialogs are drawn when their interface files are in).
let modalsDrawnVersion = 0;
let modalsDrawing = 0;
const typeAhead = new TypeAhead(() => modalsDrawing > 0 || waitingForAnswers(Math.min(drawnVersion, modalsDrawnVersion)));
onAnswer(() => typeAhead.later());

async function loadInterface(name) {
  if (!interfaces.has(name)) {
    interfaces.set(name, fetch(`/api/interface/${encodeURIComponent(name)}`, {
      headers: { 'X-Zk-Token': new URLSearchParams(location.search).get('token') || '' },
    }).then((r) => (r.ok ? r.json() : null)).catch(() => null));
  }
  return interfaces.get(name);
}

function openHelp(tag) {
  const w = window.open(helpAddress(tag, language), `zkhost-help-${tag}`, 'width=760,height=680');
  if (w) w.opener = null;
  else toast(t('The help page was blocked by the browser.'));
}

const drawing = new DrawingView({
  svg: $('drawing'),
  canvas: $('canvas'),
  card: $('hover-card'),
  onSelect: (handles) => act({ pickfirst: handles }),
  onContextMenu: (at) => objectMenu(at),
  onPickChange: () => updatePromptCount(),
  ask,
});

const commandLine = new CommandLine({
  input: $('command'),
  list: $('completions'),
  label: $('command-label'),
  log: $('console'),
  onRun: async (text) => {
    // A command's question takes what is typed as its answer (Enter alone too).
    const question = questionOf(state);
    if (question) {
      const r = await send({ input: text, target: { depth: state.ui.stack.length, kind: 'input' } });
      return r.accepted ? '' : r.error;
    }
    const r = await send({ command: text });
    return r.accepted ? '' : r.error;
  },
  onCancel: () => {
    if (questionOf(state)) act({ cancel: true, target: { depth: state.ui.stack.length, kind: 'input' } });
  },
});

const scaleStatus = new ScaleStatus({ picker: $('status-currentscale'), toggle: $('status-annoallvisible'), act });

const modals = new ModalLayer($('modal-layer'), { send: act, rawSend: send, openHelp, toast, loadInterface });

function topOf(s) {
  const stack = (s.ui && s.ui.stack) || [];
  return stack[stack.length - 1] || null;
}

function promptOf(s) {
  const top = topOf(s);
  return top && top.kind === 'prompt' ? top : null;
}

// A question of a running command, answered at the command line.
function questionOf(s) {
  const top = s && topOf(s);
  return top && top.kind === 'input' ? top : null;
}

function updatePromptCount() {
  const n = drawing.picks.length;
  $('prompt-count').textContent = n ? t('{n} picked', { n }) : '';
}

function render(s, version) {
  state = s;
  drawnVersion = Math.max(drawnVersion, version || 0);
  if ((s.language || 'en') !== translatedFor) {
    translatedFor = language = s.language || 'en';
    document.documentElement.lang = language;
    setLanguage(language);
    translatePage();
  }
  const d = s.drawing || {};
  const prompt = promptOf(s);
  const depth = ((s.ui && s.ui.stack) || []).length;
  const idle = depth === 0 && !s.busy;

  document.title = `${d.name || t('Drawing')}${d.modified ? ' •' : ''} — zkhost`;
  $('title-drawing').textContent = d.name || '';
  $('title-modified').hidden = !d.modified;
  $('status-drawing').textContent = d.name || '';
  $('status-modified').textContent = d.readOnly ? t('Read-only') : d.modified ? t('Unsaved changes') : t('Saved');
  $('status-modified').title = d.readOnly || '';
  $('status-modified').classList.toggle('is-modified', !!d.modified);
  const vars = s.variables || {};
  const m = vars.MEASUREMENT;
  $('status-measurement').innerHTML = '';
  $('status-measurement').append('MEASUREMENT ', strong(m === undefined ? '–' : `${m} ${m === 1 ? t('(metric)') : m === 0 ? t('(imperial)') : ''}`.trim()));
  scaleStatus.update(d, vars, idle);
  // The selection's size, also outside the prompt (which counts its picks).
  const selectedCount = (d.implied || []).length;
  $('status-selection').textContent = selectedCount ? t('Selected objects: {n}', { n: selectedCount }) : '';
  $('status-selection').hidden = !selectedCount;
  $('save').disabled = !idle;

  drawing.update(d, prompt ? 'prompt' : (idle ? 'select' : 'idle'), !!prompt);
  $('prompt-banner').hidden = !prompt;
  $('legend').classList.toggle('is-prompt', !!prompt);  // the prompt's picks have a colour of their own
  // The selection prompt has the focus on the drawing, so arrows and Tab move between objects at once.
  if (prompt && !$('canvas').contains(document.activeElement)) {
    const first = $('drawing').querySelector('.ent');
    (first || $('drawing')).focus();
  }
  if (prompt) {
    $('prompt-text').textContent = prompt.text || t('Select objects');
    updatePromptCount();
  }
  commandLine.setCommands(s.commands || []);
  const question = questionOf(s);
  if (question) commandLine.setMode({ enabled: true, question: question.text, words: question.words, names: question.names });
  else commandLine.setMode({ enabled: idle, prompt: prompt ? prompt.text : '' });
  commandLine.showConsole(s.console);
  modalsDrawing++;
  modals.update((s.ui && s.ui.stack) || []).finally(() => {
    modalsDrawing--;
    modalsDrawnVersion = Math.max(modalsDrawnVersion, version || 0);
    typeAhead.later();
  });
  showInterrupt(s);
  if ((idle || question) && !modals.open && (document.activeElement === document.body || !document.activeElement)) $('command').focus();
}

// A right-click on an object of the drawing: Object Scale on the selection
// (the object joins it, as a click would select it, when it is not in it),
// and for each scale the object carries, the objects that carry it too.
function objectMenu({ x, y, object }) {
  const idle = state && ((state.ui && state.ui.stack) || []).length === 0 && !state.busy;
  const selected = new Set((state && state.drawing.implied) || []);
  const scales = [...new Set([object, ...(object.attributes || []), ...(object.constants || [])].flatMap((p) => p.scales || []))];
  const list = (state && state.drawing.scales) || [];
  const items = [{
    label: t('Object Scale…'), enabled: idle,
    run: async () => {
      if (!selected.has(object.handle)) {
        const r = await act({ pickfirst: [object.handle] });
        if (!r.accepted) return;
      }
      await act({ command: 'ObjectScale' });
    },
  }];
  if (scales.length) items.push({ separator: true });
  for (const scale of scales) {
    items.push({
      label: t('Select objects with {scale}', { scale }), enabled: idle && list.includes(scale),
      run: async () => {
        const answer = await ask('carrying', { scale: list.indexOf(scale) });
        if (answer) await act({ pickfirst: answer.handles });
      },
    });
  }
  showContextMenu({ x, y, items, label: t('Drawing objects') });
}

function strong(text) {
  const b = document.createElement('b');
  b.textContent = text;
  return b;
}

async function completePrompt() {
  const picks = drawing.pickList();
  const r = await act({ pick: picks, target: { depth: state.ui.stack.length, kind: 'prompt' } });
  if (r.accepted) drawing.clearPicks();
}

async function cancelPrompt() {
  const r = await act({ cancel: true, target: { depth: state.ui.stack.length, kind: 'prompt' } });
  if (r.accepted) drawing.clearPicks();
}

// A Save that met a drawing another program changed on disk asks what to
// do: save under another name, or reload the file and drop the changes.
function askChanged(message) {
  const name = (state && state.drawing && state.drawing.name) || 'drawing.zkd';
  $('changed-text').textContent = message;
  $('changed-name').value = name.replace(/(\.zkd)?$/, '-2.zkd');
  $('changed').hidden = false;
  $('changed-name').focus();
  $('changed-name').select();
}

function closeChanged() {
  $('changed').hidden = true;
  $('command').focus();
}

async function save() {
  const r = await act({ save: true });
  if (r.accepted && r.result && r.result.result === 'changed on disk') askChanged(r.result.message);
  else if (r.accepted) toast(t('Saved.'));
}

$('changed-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const r = await act({ save: { as: $('changed-name').value.trim() } });
  if (r.accepted) {
    closeChanged();
    toast(t('Saved.'));
  }
});
$('changed-reload').addEventListener('click', async () => {
  const r = await act({ reload: true });
  if (r.accepted) {
    closeChanged();
    toast(t('Reloaded.'));
  }
});
$('changed-cancel').addEventListener('click', closeChanged);

$('prompt-done').addEventListener('click', completePrompt);
$('prompt-cancel').addEventListener('click', cancelPrompt);
$('save').addEventListener('click', save);
$('zoom-in').addEventListener('click', () => drawing.zoom(1.25));
$('zoom-out').addEventListener('click', () => drawing.zoom(0.8));
$('zoom-fit').addEventListener('click', () => drawing.fit());
window.addEventListener('resize', () => drawing.fit());

// Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) at the command line: UNDO and REDO,
// unless the command line holds text (where they act on the text).
function historyKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'REDO' : 'UNDO';
  if (key === 'y' && !e.shiftKey) return 'REDO';
  return null;
}

document.addEventListener('keydown', (e) => {
  if (!state) return;
  if ((e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S')) {
    e.preventDefault();
    if (modals.open || promptOf(state)) toast(t('Close the dialog first: the drawing is saved from the command line.'), 4000);
    else if (!$('save').disabled) save();
    return;
  }
  if (modals.open) return;
  const history = historyKey(e);
  if (history && !promptOf(state)) {
    const inInput = e.target.closest && e.target.closest('input');
    // A count typed before the key takes so many steps (3 Ctrl+Z: UNDO 3).
    const count = e.target.id === 'command' && /^\s*[1-9]\d{0,5}\s*$/.test(e.target.value) ? e.target.value.trim() : '';
    if (inInput && (e.target.id !== 'command' || (e.target.value !== '' && !count))) return;
    e.preventDefault();
    if (count) e.target.value = '';
    if (!$('command').disabled) commandLine.run(count ? `${history} ${count}` : history);
    return;
  }
  if (promptOf(state)) {
    if (e.key === 'Enter') {
      e.preventDefault();
      completePrompt();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelPrompt();
    }
    return;
  }
  const inInput = e.target.closest && e.target.closest('input');
  // Ctrl+A selects every object of the drawing (not the page's text).
  if ((e.ctrlKey || e.metaKey) && (e.key === 'a' || e.key === 'A') && !inInput) {
    e.preventDefault();
    if (!$('command').disabled) act({ pickfirst: 'all' });
    return;
  }
  // Esc clears the selection, also from the command line, as in a CAD program.
  if (e.key === 'Escape' && (!inInput || e.target.id === 'command') && (state.drawing.implied || []).length) {
    act({ pickfirst: [] });
  } else if (!inInput && (e.key === '+' || e.key === '=')) {
    drawing.zoom(1.25);
  } else if (!inInput && e.key === '-') {
    drawing.zoom(0.8);
  } else if (!inInput && e.key === '0') {
    drawing.fit();
  } else if (!inInput && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !$('command').disabled) {
    // Typing anywhere goes to the command line, as in a CAD program.
    $('command').focus();
  }
});

// Closing or reloading the tab with unsaved changes gets the browser's warning.
window.addEventListener('beforeunload', (e) => {
  if (!state || !state.drawing || !state.drawing.modified) return;
  e.preventDefault();
  e.returnValue = '';
});

// A Ctrl+C in the terminal with unsaved changes asks for a second one: the
// page says the same for as long as the host waits for it.
let interruptsSeen = null;
function showInterrupt(s) {
  const i = s.interrupt || { count: 0, seconds: 0 };
  if (interruptsSeen === null) interruptsSeen = i.count;
  if (i.count === interruptsSeen) return;
  interruptsSeen = i.count;
  // The question stands until answered here or in the terminal: save and
  // stop, or stop without saving (as a second Ctrl+C does).
  document.querySelectorAll('.stop-notice').forEach((n) => n.remove());
  const notice = document.createElement('div');
  notice.className = 'stop-notice';
  notice.setAttribute('role', 'alertdialog');
  notice.setAttribute('aria-label', t('Stop zkhost'));
  const text = document.createElement('p');
  text.textContent = t('The drawing has unsaved changes. Press Ctrl+C again in the terminal within {n} seconds to discard them and stop zkhost.', { n: i.seconds });
  const buttons = document.createElement('div');
  buttons.className = 'stop-notice-buttons';
  const choice = (label, how, primary) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = `button button-small${primary ? ' button-primary' : ''}`;
    b.textContent = label;
    b.addEventListener('click', async () => {
      const r = await send({ stop: how });
      if (r.accepted && r.result && r.result.result === 'changed on disk') askChanged(r.result.message);
      else if (!r.accepted && r.error && !/shutting down/.test(r.error)) toast(r.error, 4000);
      notice.remove();
    });
    return b;
  };
  const keep = document.createElement('button');
  keep.type = 'button';
  keep.className = 'button button-small';
  keep.textContent = t('Go on working');
  keep.addEventListener('click', () => notice.remove());
  buttons.append(choice(t('Save and stop'), 'save', true), choice(t('Stop without saving'), 'discard', false), keep);
  notice.append(text, buttons);
  document.body.appendChild(notice);
  notice.querySelector('button').focus();
}

function connection(ok, text) {
  const c = $('connection');
  c.textContent = ok ? '' : t(text);
  c.classList.toggle('is-bad', !ok);
}

follow(render, connection, () => {
  $('stopped').hidden = false;
});
