// ScaleListEdit as a user does it in the browser: the command typed with
// completion, a rename typed into a cell, a refused name, a drag, a refused
// drop, the pop-up menu and the reset question, OK, Save, and the drawing
// file read afterwards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  withHost, launchBrowser, openPage, hostState, topModal, waitForState, dialog, cell, columnTexts, dragRow, until,
} from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const scaleNames = (file) => file.scales.map((s) => s.name);
const scaleOf = (file, handle) => file.scales.find((s) => s.handle === handle);

test('a whole run of ScaleListEdit: rename, refused name, drag, refused drop, menu, add, OK and Save', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const original = host.readDrawing();

    // The command line completes the command's name.
    await page.click('#command');
    await page.keyboard.type('scalel');
    await page.waitForSelector('#completions:not([hidden]) [role="option"]');
    assert.deepEqual(await page.locator('#completions [role="option"]').evaluateAll((n) => n.map((li) => li.dataset.name)),
      ['ScaleListEdit', 'ScaleListLine']);
    await page.keyboard.press('Tab');
    assert.equal(await page.inputValue('#command'), 'ScaleListEdit');
    await page.keyboard.press('Enter');

    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    assert.equal(await win.getAttribute('role'), 'dialog');
    assert.equal(await win.locator('.window-title').textContent(), 'Edit Drawing Scale List');
    assert.equal(await win.locator('[role="radiogroup"]').isVisible(), false, 'drawing mode has no radio buttons');
    const shown = await columnTexts(win);
    assert.deepEqual(shown.slice(0, 6), ['1:1', '1:10', '1:20', '1:50', '1:100', '1:200']);
    assert.deepEqual(await win.locator('[role="columnheader"]').allTextContents(), ['Name', 'Paper units', '', 'Drawing units']);

    // Rename 1:50 by double-clicking its name and typing.
    await cell(win, 3, 0).dblclick();
    const input = win.locator('.cell-input');
    await input.waitFor();
    await input.fill('Detail 1:50');
    await input.press('Enter');
    await until('the new name', () => columnTexts(win), (t) => t[3] === 'Detail 1:50');

    // An empty name is refused: the formatter's text shows in an alert, the
    // cell stays in editing until Esc leaves it as it was.
    await cell(win, 1, 0).dblclick();
    await input.waitFor();
    await input.fill('');
    await input.press('Enter');
    const alert = page.locator('.window.alert');
    await alert.waitFor();
    assert.equal(await alert.getAttribute('role'), 'alertdialog');
    assert.match(await alert.textContent(), /Enter a name/);
    await alert.locator('button[data-role="default"]').click();
    await alert.waitFor({ state: 'detached' });
    await input.waitFor();
    await page.keyboard.press('Escape');
    await waitForState(host, (s) => topModal(s).kind === 'window' && topModal(s).views.table.editing === null, 'the abort');
    await until('the old name back', () => columnTexts(win), (t) => t[1] === '1:10');
    assert.equal(await win.isVisible(), true, 'Esc in a cell does not cancel the dialog');

    // Drag 1:200 up between 1:1 and 1:10; the drop marker shows on the way.
    let markerShown = false;
    await dragRow(page, win, 5, 1, 0.05, {
      whileOver: async () => { markerShown = await win.locator('.drop-marker').isVisible(); },
    });
    assert.ok(markerShown, 'a drop marker between the rows');
    await until('the moved row', () => columnTexts(win), (t) => t[1] === '1:200');
    assert.deepEqual((await columnTexts(win)).slice(0, 6), ['1:1', '1:200', '1:10', '1:20', 'Detail 1:50', '1:100']);

    // A drop onto the middle of a row is refused and moves nothing.
    let targetShown = false;
    await dragRow(page, win, 2, 4, 0.5, {
      whileOver: async () => { targetShown = await cell(win, 4, 0).evaluate((n) => n.parentNode.classList.contains('is-drop-target')); },
    });
    assert.ok(targetShown, 'the row under the pointer is marked');
    await page.locator('.toast', { hasText: 'does not take a drop' }).waitFor();
    assert.deepEqual((await columnTexts(win)).slice(0, 6), ['1:1', '1:200', '1:10', '1:20', 'Detail 1:50', '1:100']);

    // The pop-up menu opens where the toolkit recorded the click; Reset List
    // asks which list, and Cancel leaves the list alone.
    const menuSegment = win.locator('.segment[data-segment="2"]');
    await menuSegment.click();
    const menu = page.locator('[role="menu"]');
    await menu.waitFor();
    const menuState = topModal(await hostState(host));
    assert.equal(menuState.kind, 'menu');
    const content = await win.locator('.window-content').boundingBox();
    const box = await menu.boundingBox();
    const contentHeight = await win.locator('.window-content').evaluate((n) => n.offsetHeight);
    assert.ok(Math.abs(box.x - (content.x + menuState.location.x)) < 2, 'menu at the recorded x');
    assert.ok(Math.abs(box.y - (content.y + contentHeight - menuState.location.y)) < 2, 'menu at the recorded y');
    assert.deepEqual(await menu.locator('[role="menuitem"]').allTextContents(), ['Edit Name', 'Reset List']);
    await menu.locator('[role="menuitem"]', { hasText: 'Reset List' }).click();
    const task = page.locator('.window.task');
    await task.waitFor();
    assert.match(await task.textContent(), /Reset Scale List/);
    await task.getByRole('button', { name: 'Cancel' }).click();
    await task.waitFor({ state: 'detached' });
    assert.deepEqual((await columnTexts(win)).slice(0, 6), ['1:1', '1:200', '1:10', '1:20', 'Detail 1:50', '1:100']);

    // + adds a scale after the selected row and edits its name at once.
    await cell(win, 0, 0).click();
    await win.locator('.segment[data-segment="0"]').click();
    await until('the new row in editing', () => page.evaluate(() => document.activeElement.className), (c) => c.includes('cell-input'));
    assert.equal(await input.inputValue(), 'Scale 1');
    await page.keyboard.type('Detail 1:5');
    await page.keyboard.press('Enter');
    await until('the added scale', () => columnTexts(win), (t) => t[1] === 'Detail 1:5');

    const finalRows = await columnTexts(win);
    await win.getByRole('button', { name: 'OK' }).click();
    await win.waitFor({ state: 'detached' });
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
    assert.deepEqual(host.readDrawing(), original, 'nothing is written before Save');

    await page.click('#save');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();
    const saved = host.readDrawing();
    // The list in the order of the dialog; the renamed scale keeps its objects.
    const names = scaleNames(saved);
    assert.deepEqual(names.filter((n) => finalRows.includes(n)), finalRows);
    assert.equal(scaleOf(saved, '23').name, 'Detail 1:50');
    assert.equal(names[1], 'Detail 1:5');
    assert.deepEqual(saved.entities.find((e) => e.handle === '102').scales, ['23']);
    assert.deepEqual(errors, []);
  });
});

test('stopping the server with the dialog open cancels it and leaves the drawing as last saved', async () => {
  await withHost(async (host) => {
    const { page } = await openPage(browser, host);
    const before = host.drawingText();
    await page.click('#command');
    await page.keyboard.type('ScaleListEdit\n');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    await cell(win, 1, 0).dblclick();
    await win.locator('.cell-input').fill('Changed');
    await win.locator('.cell-input').press('Enter');
    await waitForState(host, (s) => topModal(s).views.table.rows[1][0] === 'Changed', 'the rename');
    const r = await host.stop('SIGINT');
    assert.equal(r.code, 0, host.output());
    assert.match(host.output(), /cancel/i);
    assert.match(host.output(), /as last saved/);
    assert.equal(host.drawingText(), before);
    await page.locator('#stopped').waitFor();
  });
});

test('ScaleListEdit: a Shift range deleted after the question, Edit Name from the menu, a reset to the metric list', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const original = host.readDrawing();
    await page.click('#command');
    await page.keyboard.type('ScaleListEdit\n');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();

    // 1:10 to 1:50 by click and Shift+click; 1:20 and 1:50 are in use.
    await cell(win, 1, 0).click();
    await cell(win, 3, 0).click({ modifiers: ['Shift'] });
    await waitForState(host, (s) => JSON.stringify(topModal(s).views.table.selection) === '[1,2,3]', 'rows 1 to 3');
    await win.locator('.segment[data-segment="1"]').click();
    const question = page.locator('.window.alert');
    await question.waitFor();
    assert.match(await question.textContent(), /cannot be deleted/);
    assert.deepEqual(await question.locator('button').allTextContents(), ['No', 'Yes']);
    await question.getByRole('button', { name: 'Yes' }).click();
    await until('1:10 gone, the used ones kept', () => columnTexts(win), (t) => !t.includes('1:10') && t.includes('1:20') && t.includes('1:50'));

    // Edit Name from the menu edits the selected row's name.
    const rows = await columnTexts(win);
    await cell(win, rows.indexOf('1:100'), 0).click();
    await win.locator('.segment[data-segment="2"]').click();
    await page.locator('[role="menuitem"]', { hasText: 'Edit Name' }).click();
    const input = win.locator('.cell-input');
    await input.waitFor();
    await until('the caret in the cell', () => page.evaluate(() => document.activeElement.className), (c) => c.includes('cell-input'));
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Plan 1:100');
    await page.keyboard.press('Enter');
    await until('the new name', () => columnTexts(win), (t) => t.includes('Plan 1:100'));

    // Reset List, the metric scales: takes effect at once, used scales stay.
    await win.locator('.segment[data-segment="2"]').click();
    await page.locator('[role="menuitem"]', { hasText: 'Reset List' }).click();
    const task = page.locator('.window.task');
    await task.waitFor();
    assert.match(await task.textContent(), /The default metric scales/);
    await task.locator('.task-choice', { hasText: 'Metric scales' }).first().click();
    await task.waitFor({ state: 'detached' });
    await until('the metric list', () => columnTexts(win), (t) => t.includes('1:1000') && t.includes('1:20'));
    await win.getByRole('button', { name: 'OK' }).click();
    await win.waitFor({ state: 'detached' });
    await page.click('#save');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();

    const saved = host.readDrawing();
    const names = scaleNames(saved);
    assert.ok(names.includes('1:1000') && !names.includes('Plan 1:100'), JSON.stringify(names));
    // Objects keep the scales they carried, whatever the list became.
    for (const e of original.entities) assert.deepEqual(saved.entities.find((x) => x.handle === e.handle).scales, e.scales, e.handle);
    for (const handle of ['22', '23', '24']) assert.ok(scaleOf(saved, handle), `scale ${handle} is still there`);
    assert.deepEqual(errors, []);
  });
});

test('ScaleListEdit by keyboard: the segments, the pop-up menu and the task dialog', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await page.keyboard.type('ScaleListEdit\n');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    const active = () => page.evaluate(() => {
      const n = document.activeElement;
      return { segment: n.dataset.segment ?? null, role: n.getAttribute('role'), value: n.dataset.value ?? null };
    });
    for (let i = 0; i < 10 && (await active()).segment === null; i++) await page.keyboard.press('Tab');
    assert.equal((await active()).segment, '0', 'Tab reaches the first segment');
    // The delete segment is disabled with nothing selected: the arrows pass it.
    await page.keyboard.press('ArrowRight');
    assert.equal((await active()).segment, '2');
    // Space presses a segment (Enter is the dialog's OK).
    await page.keyboard.press('Space');
    const menu = page.locator('[role="menu"]');
    await menu.waitFor();
    await until('the menu to have the focus', active, (a) => a.role === 'menu');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const task = page.locator('.window.task');
    await task.waitFor();
    await until('the default choice to have the focus', active, (a) => a.value === '1001');
    await page.keyboard.press('ArrowDown');
    assert.equal((await active()).value, '1002');
    await page.keyboard.press('Escape');
    await task.waitFor({ state: 'detached' });
    assert.equal(topModal(await hostState(host)).interface, 'AnnotationScaling', 'Esc cancelled the question only');
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    assert.equal(topModal(await hostState(host)), null);
    assert.deepEqual(errors, []);
  });
});
