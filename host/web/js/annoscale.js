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
    picker.addEventListener('change', () => {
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
    // While disabled the picker holds the current scale alone: a change of
    // a select's state restyles each of its options, which a long scale
    // list makes slow at every command's start and end.
    if (idle && this.picker.disabled) this.picker.disabled = false;
    const shown = idle ? drawing.scales || [] : [current];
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
    if (this.picker.disabled !== !idle) this.picker.disabled = !idle;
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
