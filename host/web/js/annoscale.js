// The status line's annotation scaling: a picker of the current scale
// (CURRENTSCALE, the drawing's scales in list order) and a toggle of
// ANNOALLVISIBLE. Each change is a variable set, an undo step like any
// other; the drawing redraws when the host's state says it changed.
import { t } from './texts.js';

export class ScaleStatus {
  constructor({ picker, toggle, act }) {
    this.picker = picker;   // <select>
    this.toggle = toggle;   // <button>
    this.act = act;         // (event) -> the host's answer
    this.names = '';
    this.current = '';
    this.busy = false;
    // While a command runs the picker takes no choice: it neither opens nor
    // follows the keys.
    for (const type of ['mousedown', 'keydown']) {
      picker.addEventListener(type, (e) => {
        if (this.busy && !(e.key === 'Tab')) e.preventDefault();
      });
    }
    picker.addEventListener('change', () => {
      if (this.busy) {
        picker.value = this.current;
        return;
      }
      this.act({ setvar: 'CURRENTSCALE', value: picker.value });
    });
    toggle.addEventListener('click', () => {
      const on = toggle.getAttribute('aria-pressed') === 'true';
      this.act({ setvar: 'ANNOALLVISIBLE', value: on ? 0 : 1 });
    });
  }

  // idle: no command runs (a variable set would be refused then).
  update(drawing, variables, idle) {
    const current = variables.CURRENTSCALE ?? drawing.currentScale ?? '';
    this.current = current;
    // The picker keeps the drawing's list while a command runs and is only
    // marked unavailable (aria-disabled, out of the tab order): a change of
    // its list or of a style its options inherit (disabled) restyles each
    // option, which a long scale list makes slow at every command's start
    // and end.
    const shown = drawing.scales || [current];
    const key = JSON.stringify(shown);
    if (key !== this.names) {
      this.names = key;
      this.picker.textContent = '';
      for (const name of shown) {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = name;
        this.picker.appendChild(option);
      }
    }
    if (this.picker.value !== current) this.picker.value = current;
    this.busy = !idle;
    this.picker.setAttribute('aria-disabled', String(!idle));
    this.picker.tabIndex = idle ? 0 : -1;
    if (!idle && document.activeElement === this.picker) this.picker.blur();
    this.picker.title = t('The current annotation scale (CURRENTSCALE)');

    const all = variables.ANNOALLVISIBLE;
    this.toggle.textContent = '';
    const b = document.createElement('b');
    b.textContent = all === undefined ? '–' : String(all);
    this.toggle.append('ANNOALLVISIBLE ', b);
    this.toggle.setAttribute('aria-pressed', String(all === 1));
    this.toggle.disabled = !idle;
    this.toggle.title = all === 1 ? t('Objects of every scale show, dimmed where they lack the current one; click to show only the current scale\'s')
      : t('Only objects of the current scale show; click to show those of every scale');
  }
}
