// The command line: runs commands by global or local name, completes names
// from the registered commands, keeps a history, and shows what the host printed.
import { t } from './texts.js';
const HISTORY_KEY = 'zkhost.history';

export class CommandLine {
  constructor({ input, list, label, log, onRun, onCancel }) {
    this.input = input;
    this.list = list;
    this.label = label;
    this.log = log;
    this.onRun = onRun;
    this.onCancel = onCancel;
    this.question = '';
    this.commands = [];
    this.matches = [];
    this.active = -1;
    this.shownUpTo = 0;  // console lines shown (absolute number)
    try {
      this.history = JSON.parse(sessionStorage.getItem(HISTORY_KEY) || '[]');
    } catch (e) {
      this.history = [];
    }
    this.historyAt = this.history.length;
    this.draft = '';

    input.addEventListener('input', () => this.complete());
    input.addEventListener('keydown', (e) => this.key(e));
    input.addEventListener('blur', () => setTimeout(() => this.closeList(), 120));
    list.addEventListener('mousedown', (e) => {
      const li = e.target.closest('li');
      if (!li) return;
      e.preventDefault();
      this.input.value = li.dataset.name;
      this.closeList();
      this.run();
    });
  }

  setCommands(commands) {
    this.commands = commands || [];
    this.showHint();
  }

  // Until the host has said something, the log tells what can be typed.
  showHint() {
    const hint = this.log.querySelector('.console-hint');
    if (this.log.querySelector('.console-line')) {
      if (hint) hint.remove();
      return;
    }
    const names = this.commands.map((c) => c.global);
    const text = names.length
      ? t('Commands: {names}. Type one below (Tab completes, ↑ ↓ recall), or select objects in the drawing first.', { names: names.join(' · ') })
      : t('No commands are registered.');
    if (hint && hint.dataset.text === text) return;
    const div = hint || document.createElement('div');
    div.className = 'console-hint';
    div.dataset.text = text;
    div.textContent = text;
    if (!hint) this.log.appendChild(div);
  }

  // Ready for a command, or waiting (a dialog or a prompt has the user).
  // A question: what is typed answers it, Enter alone too, Esc cancels the command.
  setMode({ enabled, prompt, question }) {
    this.question = question || '';
    this.input.disabled = !enabled;
    if (question) {
      this.label.textContent = question;
      this.label.classList.add('is-prompt');
      this.input.placeholder = t('Type the answer, then press Enter (Esc cancels)');
      this.closeList();
      return;
    }
    this.label.textContent = prompt ? `${prompt}` : t('Command:');
    this.label.classList.toggle('is-prompt', !!prompt);
    this.input.placeholder = prompt ? t('Pick objects in the drawing, then press Enter') : (enabled ? t('Type a command, e.g. ScaleListEdit') : '');
    if (!enabled) this.closeList();
  }

  // Console lines: {first, lines}, numbered from the session's start.
  showConsole(consoleState) {
    if (!consoleState) return;
    const { first, lines } = consoleState;
    const end = first + lines.length;
    if (this.shownUpTo > end) this.shownUpTo = first;  // a new session
    const atBottom = this.log.scrollTop + this.log.clientHeight >= this.log.scrollHeight - 4;
    for (let n = Math.max(this.shownUpTo, first); n < end; n++) this.append(lines[n - first]);
    this.shownUpTo = end;
    this.showHint();
    if (atBottom) this.log.scrollTop = this.log.scrollHeight;
  }

  append(text, kind = '') {
    this.log.querySelector('.console-hint')?.remove();
    const div = document.createElement('div');
    div.className = 'console-line' + (kind ? ` is-${kind}` : '') + (/^(error|zkhost: error)/i.test(text) ? ' is-error' : '');
    div.textContent = hostLine(text);
    this.log.appendChild(div);
    while (this.log.childElementCount > 600) this.log.firstChild.remove();
    this.log.scrollTop = this.log.scrollHeight;
  }

  // Runs what was typed, or a command given by a key (Ctrl+Z: UNDO), which
  // the recall list does not keep.
  async run(given) {
    const text = (given ?? this.input.value).trim();
    if (this.question && given === undefined) {
      this.input.value = '';
      const error = await this.onRun(text);
      if (error) this.append(error, 'error');
      return;
    }
    if (!text) return;
    if (given === undefined) {
      if (this.history[this.history.length - 1] !== text) this.history.push(text);
      this.history = this.history.slice(-100);
      try {
        sessionStorage.setItem(HISTORY_KEY, JSON.stringify(this.history));
      } catch (e) { /* private mode */ }
      this.historyAt = this.history.length;
      this.input.value = '';
    }
    this.closeList();
    // The host echoes a command it runs; a refused one is shown here.
    const error = await this.onRun(text);
    if (error) {
      this.append(`Command: ${text}`, 'input');
      this.append(error, 'error');
    }
  }

  complete() {
    if (this.question) return this.closeList();
    const text = this.input.value.trim().toLowerCase();
    if (!text) return this.closeList();
    this.matches = this.commands.filter((c) =>
      [c.global, c.local].some((n) => n && n.toLowerCase().startsWith(text)));
    this.active = this.matches.length ? 0 : -1;
    this.renderList();
  }

  renderList() {
    this.list.textContent = '';
    if (!this.matches.length) return this.closeList();
    this.matches.forEach((c, i) => {
      const li = document.createElement('li');
      li.id = `completion-${i}`;
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', String(i === this.active));
      const typed = this.input.value.trim().toLowerCase();
      const useLocal = c.local && c.local.toLowerCase().startsWith(typed) && !c.global.toLowerCase().startsWith(typed);
      li.dataset.name = useLocal ? c.local : c.global;
      const name = document.createElement('span');
      name.textContent = c.global;
      const local = document.createElement('span');
      local.className = 'completion-local';
      local.textContent = c.local && c.local !== c.global ? c.local : '';
      li.append(name, local);
      this.list.appendChild(li);
    });
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.input.setAttribute('aria-activedescendant', this.active >= 0 ? `completion-${this.active}` : '');
  }

  closeList() {
    this.list.hidden = true;
    this.matches = [];
    this.active = -1;
    this.input.setAttribute('aria-expanded', 'false');
    this.input.removeAttribute('aria-activedescendant');
  }

  key(e) {
    const open = !this.list.hidden && this.matches.length > 0;
    if (e.key === 'Enter') {
      e.preventDefault();
      if (open && this.active >= 0) this.input.value = this.list.children[this.active].dataset.name;
      this.run();
    } else if (e.key === 'Tab' && open) {
      e.preventDefault();
      this.input.value = this.list.children[Math.max(this.active, 0)].dataset.name;
      this.closeList();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const d = e.key === 'ArrowDown' ? 1 : -1;
      if (open) {
        this.active = (this.active + d + this.matches.length) % this.matches.length;
        this.renderList();
        return;
      }
      if (this.historyAt === this.history.length) this.draft = this.input.value;
      this.historyAt = Math.min(Math.max(this.historyAt + d, 0), this.history.length);
      this.input.value = this.historyAt === this.history.length ? this.draft : this.history[this.historyAt];
      this.input.setSelectionRange(this.input.value.length, this.input.value.length);
    } else if (e.key === 'Escape') {
      if (this.question) {
        e.preventDefault();
        this.input.value = '';
        if (this.onCancel) this.onCancel();
      } else if (open) this.closeList();
      else this.input.value = '';
    }
  }
}

// The host's own words at the start of its lines, in the page's language
// (what follows is a name or the module's text, already in it).
const HOST_WORDS = [['Command: ', 'Command:'], ['error: ', 'error:'], ['Undo ', 'Undo'], ['Redo ', 'Redo']];
function hostLine(text) {
  for (const [prefix, key] of HOST_WORDS) {
    if (text.startsWith(prefix)) return `${t(key)} ${text.slice(prefix.length)}`;
  }
  return text;
}
