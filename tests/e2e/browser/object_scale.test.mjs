// ObjectScale as a user does it in the browser: the selection prompt with a
// whole object and an attribute picked by Ctrl+click, the views of the
// dialog, the nested dialog that adds scales, a delete, OK, Save and the
// drawing file read afterwards; then the implied selection and Cancel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  withHost, launchBrowser, openPage, runCommand, hostState, topModal, waitForState, dialog, cell, columnTexts, until,
} from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const entity = (file, handle) => file.entities.find((e) => e.handle === handle);
const attribute = (file, block, handle) => entity(file, block).attributes.find((a) => a.handle === handle);
const sorted = (list) => [...(list || [])].sort();

test('a whole run of ObjectScale: prompt with an attribute pick, views, add, delete, OK and Save', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const original = host.readDrawing();

    await runCommand(page, 'ObjectScale');
    const banner = page.locator('#prompt-banner');
    await banner.waitFor();
    assert.equal(await page.locator('#prompt-text').textContent(), 'Select annotative objects:');
    assert.equal(await page.locator('#command-label').textContent(), 'Select annotative objects:');
    await until('ANNOALLVISIBLE 1 while selecting', () => page.locator('#status-annoallvisible').textContent(), (t) => t.endsWith('1'));

    // A plain click picks the whole text; Ctrl+click on an attribute of a
    // block reference picks the attribute alone.
    await page.locator('.ent[data-handle="102"] .ent-hit').click();
    await page.locator('.attr[data-handle="112"]').click({ modifiers: ['Control'] });
    assert.equal(await page.locator('#prompt-count').textContent(), '2 picked');
    assert.ok(await page.locator('.ent[data-handle="102"]').evaluate((n) => n.classList.contains('is-picked')));
    assert.ok(await page.locator('.attr[data-handle="112"]').evaluate((n) => n.classList.contains('is-picked')));
    assert.ok(!(await page.locator('.ent[data-handle="110"]').evaluate((n) => n.classList.contains('is-picked'))),
      'the block reference itself is not picked');
    await page.keyboard.press('Enter');

    const win = dialog(page, 'ObjectScale');
    await win.waitFor();
    assert.equal(await win.locator('.window-title').textContent(), 'Annotation Object Scale');
    assert.deepEqual(sorted(await columnTexts(win)), ['1:100', '1:50']);

    // The common-scales view, and back.
    await win.getByText('List only the scales common to all selected objects').click();
    await until('the common scales', () => columnTexts(win), (t) => t.length === 1 && t[0] === '1:50');
    await win.getByText('List all scales of the selected objects').click();
    await until('all scales', () => columnTexts(win), (t) => t.length === 2);

    // Add… opens the nested dialog on top; the object scale dialog is covered.
    const deleteSegment = win.locator('.segment[data-segment="1"]');
    assert.equal(await deleteSegment.isDisabled(), true, 'nothing selected: delete is disabled');
    await win.locator('.segment[data-segment="0"]').click();
    const add = dialog(page, 'AddScalesToObject');
    await add.waitFor();
    assert.equal(await win.evaluate((n) => n.inert), true);
    const offer = await columnTexts(add);
    assert.ok(offer.includes('1:20') && offer.includes('1:200') && !offer.includes('1:50'), JSON.stringify(offer));
    await cell(add, offer.indexOf('1:20'), 0).click();
    await cell(add, offer.indexOf('1:200'), 0).click({ modifiers: ['Control'] });
    await waitForState(host, (s) => topModal(s).views.scaleTable.selection.length === 2, 'two picked scales');
    await add.getByRole('button', { name: 'OK' }).click();
    await add.waitFor({ state: 'detached' });
    await until('the added scales', () => columnTexts(win), (t) => t.includes('1:20') && t.includes('1:200'));

    // Delete 1:100 from both objects.
    const rows = await columnTexts(win);
    await cell(win, rows.indexOf('1:100'), 0).click();
    await until('delete enabled', () => deleteSegment.isDisabled(), (d) => d === false);
    await deleteSegment.click();
    await until('1:100 gone', () => columnTexts(win), (t) => !t.includes('1:100'));

    assert.deepEqual(host.readDrawing(), original, 'nothing is written before OK and Save');
    await win.getByRole('button', { name: 'OK' }).click();
    await win.waitFor({ state: 'detached' });
    await until('ANNOALLVISIBLE back to 0', () => page.locator('#status-annoallvisible').textContent(), (t) => t.endsWith('0'));
    await page.click('#save');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();

    const saved = host.readDrawing();
    assert.deepEqual(sorted(entity(saved, '102').scales), ['22', '23', '25']);
    assert.deepEqual(sorted(attribute(saved, '110', '112').scales), ['22', '23', '25']);
    // Objects not picked keep their scales, the block reference's other attribute too.
    assert.deepEqual(attribute(saved, '110', '111').scales, attribute(original, '110', '111').scales);
    assert.deepEqual(entity(saved, '101').scales, entity(original, '101').scales);
    assert.equal(saved.variables.ANNOALLVISIBLE, 0);
    assert.deepEqual(errors, []);
  });
});

test('objects clicked before the command are its selection; Esc cancels the dialog and the prompt', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const before = host.drawingText();

    // Click, then Shift+click: the implied selection.
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    await page.locator('.ent[data-handle="108"] .ent-hit').click({ modifiers: ['Shift'] });
    await waitForState(host, (s) => JSON.stringify(sorted(s.drawing.implied)) === '["101","108"]', 'the implied selection');
    await until('both marked selected', () => page.locator('.ent.is-selected').evaluateAll((n) => n.map((g) => g.dataset.handle).sort()),
      (h) => h.join() === '101,108');

    await runCommand(page, 'ObjectScale');
    const win = dialog(page, 'ObjectScale');
    await win.waitFor();
    assert.equal(await page.locator('#prompt-banner').isVisible(), false, 'no prompt with objects selected');
    assert.deepEqual(sorted(await columnTexts(win)), ['1:100', '1:50']);
    await win.locator('.segment[data-segment="1"]').isDisabled();
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });

    // Esc in the drawing clears the selection; without one the prompt asks,
    // and Esc ends the command.
    await waitForState(host, (s) => !topModal(s), 'the command to end');
    await page.keyboard.press('Escape');
    await waitForState(host, (s) => s.drawing.implied.length === 0, 'the selection to clear');
    await runCommand(page, 'ObjectScale');
    await page.locator('#prompt-banner').waitFor();
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    await page.keyboard.press('Escape');
    await page.locator('#prompt-banner').waitFor({ state: 'hidden' });
    await waitForState(host, (s) => !topModal(s) && s.variables.ANNOALLVISIBLE === 0, 'the command to end');
    assert.equal(await dialog(page, 'ObjectScale').count(), 0);
    assert.equal(await page.locator('#status-modified').textContent(), 'Saved');
    assert.equal(host.drawingText(), before);
    assert.deepEqual(errors, []);
  });
});
