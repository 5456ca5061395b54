// DefaultScaleList without a mouse: the command typed and recalled from the
// history, arrows in the table, a row moved with Alt+Down (the drag-and-drop
// events), F2 to rename, Tab kept inside the dialog, the radio buttons by
// arrow keys, Enter for OK; the settings file and the drawing afterwards.
// Then a run that ends with Cancel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import {
  withHost, launchBrowser, openPage, hostState, topModal, waitForState, dialog, columnTexts, until,
} from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const settingsOf = (host) => JSON.parse(readFileSync(host.settings, 'utf8')).defaultScaleLists;
const focused = (page) => page.evaluate(() => {
  const n = document.activeElement;
  return { inWindow: !!n.closest('.window'), role: n.getAttribute('role'), type: n.type || '', tag: n.tagName };
});

test('a whole run of DefaultScaleList by keyboard: arrows, Alt+Down, F2, radio buttons, Tab, Enter', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const drawingBefore = host.drawingText();

    // Typing anywhere goes to the command line.
    await page.locator('#drawing').focus();
    await page.keyboard.type('DefaultScaleList');
    await page.keyboard.press('Enter');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    assert.equal(await win.locator('.window-title').textContent(), 'Default Scale List');
    await until('the table to have the focus', () => focused(page), (f) => f.role === 'grid');
    const metric = await columnTexts(win);

    // Arrows select; Alt+Down moves the row with the drag-and-drop events.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await until('row 1 selected', () => win.locator('.grid-row[aria-selected="true"]').evaluateAll((n) => n.map((r) => r.dataset.row)),
      (rows) => rows.join() === '1');
    await page.keyboard.press('Alt+ArrowDown');
    await until('the moved row', () => columnTexts(win), (t) => t[2] === metric[1] && t[1] === metric[2]);
    await waitForState(host, (s) => JSON.stringify(topModal(s).views.table.selection) === '[2]', 'the moved row selected');

    // F2 edits the name; Enter keeps it.
    await page.keyboard.press('F2');
    const input = win.locator('.cell-input');
    await input.waitFor();
    await until('the cell editor to have the focus', () => focused(page), (f) => f.tag === 'INPUT');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Half');
    await page.keyboard.press('Enter');
    await until('the new name', () => columnTexts(win), (t) => t[2] === 'Half');

    // Tab goes round the dialog and never leaves it.
    const seen = new Set();
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press('Tab');
      const f = await focused(page);
      assert.ok(f.inWindow, `focus left the dialog at Tab ${i + 1}: ${JSON.stringify(f)}`);
      seen.add(f.role || f.type || f.tag);
    }
    assert.ok(seen.has('grid') && seen.has('radio'), JSON.stringify([...seen]));

    // The radio buttons by arrow keys: Imperial shows the other list.
    for (let i = 0; i < 12 && (await focused(page)).type !== 'radio'; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowLeft');
    await waitForState(host, (s) => topModal(s).views.measurementRadios.selectedTag === 0, 'Imperial chosen');
    await until('the imperial list', () => columnTexts(win), (t) => t.join() !== metric.join() && !t.includes('Half'));
    assert.equal(await win.locator('input[type="radio"][value="0"]').isChecked(), true);

    // Enter confirms; both lists are kept in the settings file at once.
    await page.keyboard.press('Enter');
    await win.waitFor({ state: 'detached' });
    await until('the settings file', () => existsSync(host.settings), (x) => x);
    const lists = settingsOf(host);
    assert.equal(lists.metric[2].name, 'Half');
    assert.equal(lists.metric[1].name, metric[2]);
    assert.equal(host.drawingText(), drawingBefore, 'the default lists are not in the drawing');

    // ↑ recalls the command; the dialog opens on the stored lists.
    await page.click('#command');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.inputValue('#command'), 'DefaultScaleList');
    await page.keyboard.press('Enter');
    await win.waitFor();
    // MEASUREMENT of the drawing is 1: the metric list shows first.
    await until('the stored list', () => columnTexts(win), (t) => t[2] === 'Half');
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
  });
});

test('Cancel leaves the default lists as they were', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await page.click('#command');
    await page.keyboard.type('DefaultScaleList\n');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    const rows = await columnTexts(win);
    // Delete the first row with the − segment, then Cancel.
    await win.locator('.grid-row[data-row="0"] [data-column="0"]').click();
    const del = win.locator('.segment[data-segment="1"]');
    await until('delete enabled', () => del.isDisabled(), (d) => d === false);
    await del.click();
    await until('the row gone', () => columnTexts(win), (t) => t.length === rows.length - 1);
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });
    assert.equal(topModal(await hostState(host)), null);
    assert.equal(existsSync(host.settings), false, 'nothing was stored');
    await page.keyboard.type('DefaultScaleList\n');
    await win.waitFor();
    assert.deepEqual(await columnTexts(win), rows);
    assert.deepEqual(errors, []);
  });
});
