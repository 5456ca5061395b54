// Undo and redo from the keyboard, a row typed with Tab only, and the guards
// of unsaved work: Ctrl+C in the terminal asks again, Ctrl+S in a dialog says
// why it does nothing, closing the tab warns.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  withHost, launchBrowser, openPage, runCommand, waitForState, dialog, cell, columnTexts, until, editorWithNewRow,
} from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const lastLine = (page) => page.locator('#console .console-line').last().textContent();

async function saveWithKeys(page, host) {
  await page.keyboard.press('Control+s');
  await until('the save', () => page.locator('#status-modified').textContent(), (t) => t === 'Saved');
  return host.drawingText();
}

test('ObjectScale on three objects, then Ctrl+Z and Ctrl+Shift+Z: the saves before and after', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    await page.locator('.ent[data-handle="105"] .ent-hit').click({ modifiers: ['Shift'] });
    await page.locator('.ent[data-handle="106"] .ent-hit').click({ modifiers: ['Shift'] });
    await waitForState(host, (s) => (s.drawing.implied || []).length === 3, 'three objects selected');
    // The drawing was unsaved only in its selection: wait for the file itself.
    await page.click('#save');
    const saveBefore = await until('saved', () => host.drawingText(), (t) => t.includes('"pickfirst": ["101", "105", "106"]'));

    await runCommand(page, 'ObjectScale');
    const win = dialog(page, 'ObjectScale');
    await win.waitFor();
    await win.locator('.segment[data-segment="0"]').click();
    const add = dialog(page, 'AddScalesToObject');
    await add.waitFor();
    const offer = await columnTexts(add);
    await cell(add, offer.indexOf('1:20'), 0).click();
    await add.getByRole('button', { name: 'OK' }).click();
    await add.waitFor({ state: 'detached' });
    await win.getByRole('button', { name: 'OK' }).click();
    await win.waitFor({ state: 'detached' });
    await until('the change line', () => lastLine(page), (t) => t === 'ObjectScale: 1:20 added to 3 objects');
    const saveAfter = await saveWithKeys(page, host);
    assert.notEqual(saveAfter, saveBefore);

    await page.locator('#command').focus();
    await page.keyboard.press('Control+z');
    await until('the undo line', () => lastLine(page), (t) => t === 'Undo ObjectScale: 1:20 removed from 3 objects');
    assert.equal(await saveWithKeys(page, host), saveBefore);

    await page.keyboard.press('Control+Shift+z');
    await until('the redo line', () => lastLine(page), (t) => t === 'Redo ObjectScale: 1:20 added to 3 objects');
    assert.equal(await saveWithKeys(page, host), saveAfter);
    assert.deepEqual(errors, []);
  });
});

test('ScaleListEdit: a new scale typed with Tab only, Enter ends the edit, Enter again is OK', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const win = await editorWithNewRow(page);
    const input = win.locator('.cell-input');
    const row = await win.locator('.grid-row:has(.cell-input)').getAttribute('data-row');
    await page.keyboard.type('Detail');
    await page.keyboard.press('Tab');
    await until('the paper units in editing', () => win.locator('.cell-editing').getAttribute('data-column'), (c) => c === '1');
    await page.keyboard.type('1');
    await page.keyboard.press('Tab');
    await until('the drawing units in editing', () => win.locator('.cell-editing').getAttribute('data-column'), (c) => c === '3');
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await until('no cell in editing', () => input.count(), (n) => n === 0);
    const texts = await Promise.all([0, 1, 3].map((c) => cell(win, Number(row), c).textContent()));
    assert.deepEqual(texts, ['Detail', '1', '5']);
    await page.keyboard.press('Enter');
    await win.waitFor({ state: 'detached' });
    await until('the change line', () => lastLine(page), (t) => t.startsWith('ScaleListEdit: ') && t.includes('added'));
    assert.deepEqual(errors, []);
  });
});

test('unsaved work: Ctrl+C asks again, Ctrl+S in a dialog says why, closing the tab warns', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    // No unsaved changes yet: nothing to guard on leaving.
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    await runCommand(page, 'MEASUREMENT 0');
    await until('the change line', () => lastLine(page), (t) => t === 'MEASUREMENT: 1 → 0');
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();

    await runCommand(page, 'ScaleListEdit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    await page.keyboard.press('Control+s');
    await page.locator('.toast', { hasText: 'Close the dialog first' }).waitFor();
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });

    // The first Ctrl+C asks, in the terminal and in the page; the host goes on.
    host.proc.kill('SIGINT');
    await until('the question in the terminal', () => host.output(), (o) => o.includes('The drawing has unsaved changes. Press Ctrl+C again within 5 seconds to discard them and stop, or type s and Enter to save them and stop.'));
    await page.locator('.stop-notice', { hasText: 'Press Ctrl+C again in the terminal' }).waitFor();
    assert.deepEqual(await page.locator('.stop-notice button').allTextContents(), ['Save and stop', 'Stop without saving', 'Go on working']);
    assert.equal(host.proc.exitCode, null, 'still running');

    // Leaving the page gets the browser's own warning.
    let asked = false;
    page.on('dialog', async (d) => {
      asked = d.type() === 'beforeunload';
      await d.dismiss();
    });
    await page.evaluate(() => document.body.click());  // a page is only guarded after a user's gesture
    await page.close({ runBeforeUnload: true });
    await until('the leave-page warning', () => asked, (a) => a);

    assert.deepEqual(errors, []);

    // The second Ctrl+C within the seconds given stops it.
    host.proc.kill('SIGINT');
    const { code } = await host.exited;
    assert.equal(code, 0);
    assert.match(host.output(), /stopped; .* is as last saved/);
  });
});

test('keys: the title bar moves a dialog, Delete in a table deletes, Enter on a segment is OK, Ctrl+A selects every object; the prompt puts the focus on the drawing', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    // The title bar moves the window.
    const was = await win.boundingBox();
    const bar = await win.locator('.window-titlebar').boundingBox();
    await page.mouse.move(bar.x + 60, bar.y + bar.height / 2);
    await page.mouse.down();
    await page.mouse.move(bar.x + 160, bar.y + bar.height / 2 + 40, { steps: 4 });
    await page.mouse.up();
    const now = await win.boundingBox();
    assert.deepEqual([Math.round(now.x - was.x), Math.round(now.y - was.y)], [100, 40]);
    const names = await columnTexts(win);
    await cell(win, names.indexOf('1:10'), 0).click();
    await win.locator('.segment[data-action="delete"]:not(:disabled)').waitFor();
    await page.keyboard.press('Delete');
    await until('the row deleted', () => columnTexts(win), (t) => !t.includes('1:10') && t.length === names.length - 1);
    // Enter on a segment is the dialog's OK (Space presses a segment), not another add.
    await win.locator('.segment[data-segment="0"]').focus();
    await page.keyboard.press('Enter');
    await win.waitFor({ state: 'detached' });
    await until('the change line', () => lastLine(page), (t) => t === 'ScaleListEdit: 1 scale erased');

    // Ctrl+A selects every object of the drawing; Esc clears the selection again.
    await page.locator('#canvas').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+a');
    const all = host.readDrawing().entities.filter((x) => !x.erased).length;
    await waitForState(host, (s) => (s.drawing.implied || []).length === all, 'every object selected');
    assert.equal(await page.evaluate(() => String(window.getSelection())), '', 'no text of the page selected');
    await page.keyboard.press('Escape');
    await waitForState(host, (s) => (s.drawing.implied || []).length === 0, 'the selection cleared');

    await runCommand(page, 'ObjectScale');
    await page.locator('#prompt-banner').waitFor();
    await until('the focus on the drawing', () => page.evaluate(() => !!document.activeElement.closest('#canvas')), (v) => v);
    await page.keyboard.press('Escape');
    await page.locator('#prompt-banner').waitFor({ state: 'hidden' });
    assert.deepEqual(errors, []);
  });
});
