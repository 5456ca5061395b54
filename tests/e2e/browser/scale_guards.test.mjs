// The drawing's scale-list editor shows what keeps a scale from being
// deleted: a mark and a tooltip on its row, kept through a rename, and the
// same reason on the delete segment and when an edit of its units is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, launchBrowser, openPage, runCommand, dialog, cell, columnTexts, until, exampleDrawing } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// A page with the drawing's scale-list editor open, and each row's reason ('' for none).
async function openEditor(host) {
  const { page, errors } = await openPage(browser, host);
  await runCommand(page, 'ScaleListEdit');
  const win = dialog(page, 'AnnotationScaling');
  await win.waitFor();
  const guard = (r) => win.locator(`.grid-row[data-row="${r}"] .scale-guard`);
  const reasonOf = async (r) => ((await guard(r).count()) ? guard(r).getAttribute('title') : '');
  return { page, errors, win, reasonOf };
}

test('rows of the drawing scale list say why they cannot be deleted, through a rename', async () => {
  const host = await startHost();
  try {
    const { page, errors, win, reasonOf } = await openEditor(host);
    const names = await columnTexts(win);
    const unit = names.indexOf('1:1'), used = names.indexOf('1:50'), free = names.indexOf('1:10');
    assert.equal(await reasonOf(unit), 'The unit scale: can be renamed, not deleted');
    assert.match(await reasonOf(used), /^Used by \d+ objects: can be renamed, not deleted$/);
    assert.equal(await reasonOf(free), '');
    // Names line up whether their row has a mark or not.
    const nameLeft = (r) => cell(win, r, 0).evaluate((c) => {
      const range = document.createRange();
      range.selectNodeContents([...c.childNodes].find((n) => n.nodeType === Node.TEXT_NODE));
      return Math.round(range.getBoundingClientRect().left);
    });
    assert.equal(await nameLeft(free), await nameLeft(used));
    const reason = await reasonOf(used);

    // A protected row keeps its units: the refusal to edit them gives the
    // row's own reason.
    const toast = page.locator('.toast');
    for (const r of [unit, used]) {
      await cell(win, r, 1).dblclick();
      await until(`the refusal on ${names[r]}`, () => toast.allTextContents(), (t) => t.length === 1);
      assert.equal(await toast.textContent(), await reasonOf(r));
      assert.equal(await win.locator('.cell-input').count(), 0, 'no edit begins');
      await toast.evaluate((n) => n.remove());
    }

    // Renamed, the row keeps the mark the dialog first showed.
    await cell(win, used, 0).dblclick();
    const input = win.locator('.cell-input');
    await input.waitFor();
    await input.fill('Detail 1:50');
    await input.press('Enter');
    await until('the new name', () => columnTexts(win), (t) => t[used] === 'Detail 1:50');
    assert.equal(await reasonOf(used), reason);

    // The delete segment gives the selected row's reason.
    await cell(win, used, 0).click();
    const del = win.locator('.segment[data-action="delete"]');
    await until('the delete tooltip', () => del.getAttribute('title'), (t) => t.endsWith(reason));
    await cell(win, free, 0).click();
    await until('the plain tooltip', () => del.getAttribute('title'), (t) => !t.includes(':'));
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  } finally {
    await host.stop();
  }
});

test('the marks stay with their scales through a refused rename and a move', async () => {
  const host = await startHost();
  try {
    const { page, errors, win, reasonOf } = await openEditor(host);
    // Each row's name beside its reason.
    const marks = async () => {
      const names = await columnTexts(win);
      return Promise.all(names.map(async (n, r) => `${n} ${await reasonOf(r)}`.trim()));
    };
    const before = await marks();
    const names = await columnTexts(win);
    const free = names.indexOf('1:10'), used = names.indexOf('1:100');
    assert.match(before[used], /^1:100 Used by \d+ objects?: can be renamed, not deleted$/);
    assert.equal(before[free], '1:10');

    // F2 on the unused 1:10, the used scale's name, Enter, Enter on the alert.
    await cell(win, free, 0).click();
    await page.keyboard.press('F2');
    const input = win.locator('.cell-input');
    await input.waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('1:100');
    await page.keyboard.press('Enter');
    const alert = page.locator('.window.alert');
    await alert.waitFor();
    assert.match(await alert.textContent(), /1:100/);
    await page.keyboard.press('Enter');
    await alert.waitFor({ state: 'detached' });
    if (await input.count()) await page.keyboard.press('Escape');
    await until('the old name back', () => columnTexts(win), (t) => t[free] === '1:10');
    await until('the marks as before', marks, (m) => JSON.stringify(m) === JSON.stringify(before));
    const del = win.locator('.segment[data-action="delete"]');
    await cell(win, free, 0).click();
    await until('delete enabled on the unused row', () => del.isDisabled(), (d) => d === false);

    // Alt+Up moves the used row; its mark goes with it.
    await cell(win, used, 0).click();
    await page.keyboard.press('Alt+ArrowUp');
    await until('the row moved', () => columnTexts(win), (t) => t[used - 1] === '1:100');
    const moved = before.slice();
    [moved[used - 1], moved[used]] = [moved[used], moved[used - 1]];
    await until('the marks moved with it', marks, (m) => JSON.stringify(m) === JSON.stringify(moved));
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  } finally {
    await host.stop();
  }
});

test('a long list shows the same marks as a short one', async () => {
  // The example with a hundred unused scales more: the rows are looked up
  // all at once as the editor opens.
  const dir = mkdtempSync(join(tmpdir(), 'zk-guards-'));
  const file = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
  for (let i = 0; i < 100; i++)
    file.scales.push({ handle: (0x10000 + i).toString(16).toUpperCase(), name: `Extra 1:${i + 3}`, paperUnits: 1, drawingUnits: i + 3 });
  const drawing = join(dir, 'long.zkd');
  writeFileSync(drawing, JSON.stringify(file));
  const host = await startHost({ drawing });
  try {
    const { page, errors, win, reasonOf } = await openEditor(host);
    // While the command runs the status line's picker keeps the list and takes no choice.
    const picker = page.locator('#status-currentscale');
    assert.equal(await picker.locator('option').count(), file.scales.length);
    assert.ok(await picker.isDisabled());
    const before = await picker.inputValue();
    await picker.focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await picker.inputValue(), before, 'the keys choose nothing');
    const names = await columnTexts(win);
    assert.equal(await reasonOf(names.indexOf('1:1')), 'The unit scale: can be renamed, not deleted');
    assert.match(await reasonOf(names.indexOf('1:50')), /^Used by \d+ objects: can be renamed, not deleted$/);
    assert.equal(await reasonOf(names.indexOf('1:10')), '');
    assert.equal(await reasonOf(names.indexOf('Extra 1:50')), '');
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });
    await until('the whole list in the picker again', () => picker.locator('option').allTextContents(),
      (o) => JSON.stringify(o) === JSON.stringify(file.scales.map((s) => s.name)));
    assert.equal(await picker.isDisabled(), false);
    assert.deepEqual(errors, []);
  } finally {
    await host.stop();
    host.cleanup();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('an external reference\'s scale that objects use says both, the use in lower case after the comma', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zk-guards-'));
  const file = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
  file.variables.HIDEXREFSCALES = 0;
  const drawing = join(dir, 'xref.zkd');
  writeFileSync(drawing, JSON.stringify(file));
  const host = await startHost({ drawing });
  try {
    const { errors, win, reasonOf } = await openEditor(host);
    const names = await columnTexts(win);
    assert.equal(await reasonOf(names.indexOf('Site|1:500')), 'From an external reference, used by 1 object: cannot be edited or deleted');
    assert.equal(await reasonOf(names.indexOf('Site|1:1000')), 'From an external reference: cannot be edited or deleted');
    assert.deepEqual(errors, []);
  } finally {
    await host.stop();
    host.cleanup();
    rmSync(dir, { recursive: true, force: true });
  }
});
