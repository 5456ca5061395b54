// Habits a desktop CAD user brings: dialogs that reopen where they were left
// and at their size, resized by their edges with the table growing; context
// menus on rows and on objects; Delete on a protected row says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { withHost, launchBrowser, openPage, runCommand, waitForState, dialog, cell, columnTexts, until, topModal } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const rounded = (b) => [b.x, b.y, b.width, b.height].map(Math.round);

test('a dialog reopens where it was left and at its size; its edges resize it and the table grows', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    const table = win.locator('[role="grid"]').first();
    const tableBefore = await table.boundingBox();
    const bar = await win.locator('.window-titlebar').boundingBox();
    await page.mouse.move(bar.x + 60, bar.y + 20);
    await page.mouse.down();
    await page.mouse.move(bar.x + 60 - 120, bar.y + 20 - 60, { steps: 4 });
    await page.mouse.up();
    const corner = await win.locator('.window-resize-corner').boundingBox();
    await page.mouse.move(corner.x + 7, corner.y + 7);
    await page.mouse.down();
    await page.mouse.move(corner.x + 7 + 140, corner.y + 7 + 90, { steps: 4 });
    await page.mouse.up();
    const left = await win.boundingBox();
    const tableAfter = await table.boundingBox();
    assert.ok(tableAfter.width >= tableBefore.width + 130 && tableAfter.height >= tableBefore.height + 80,
      `the table grew with the window: ${JSON.stringify([tableBefore, tableAfter])}`);

    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await waitForState(host, (s) => !topModal(s), 'the dialog to close');
    await runCommand(page, 'ScaleListEdit');
    await win.waitFor();
    assert.deepEqual(rounded(await win.boundingBox()), rounded(left));
    assert.deepEqual(rounded(await table.boundingBox()), rounded(tableAfter));
    // A reload keeps it too: it is in the page's storage.
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await page.reload();
    await page.waitForSelector('#status-drawing:not(:empty)');
    await runCommand(page, 'ScaleListEdit');
    await win.waitFor();
    assert.deepEqual(rounded(await win.boundingBox()), rounded(left));
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  });
});

test('context menus: a row offers the segments and the menu, an object Object Scale and its scales\' objects', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    const names = await columnTexts(win);
    const menu = page.locator('.context-menu');
    const items = () => menu.locator('[role="menuitem"]').evaluateAll((n) => n.map((i) => [i.textContent, i.getAttribute('aria-disabled') !== 'true']));

    // On an unused row: it is selected, and everything is on offer.
    await cell(win, names.indexOf('1:10'), 0).click({ button: 'right' });
    await menu.waitFor();
    await waitForState(host, (s) => JSON.stringify(topModal(s).views.table.selection) === JSON.stringify([names.indexOf('1:10')]), 'the row selected');
    const offered = await items();
    for (const label of ['Add', 'Delete', 'Edit Name', 'Reset List', 'Sort by Ratio', 'Remove Unused Scales'])
      assert.ok(offered.some(([l, on]) => l === label && on), `${label} in ${JSON.stringify(offered)}`);

    // Sort by Ratio from the menu: the menu segment's item, chosen for the user.
    await menu.getByRole('menuitem', { name: 'Sort by Ratio' }).click();
    await until('sorted', () => columnTexts(win), (c) => c[0] === '1:1' && c.indexOf('1:10') < c.indexOf('1:100'));

    // On a protected row, Delete is offered and says why it does not delete.
    const used = (await columnTexts(win)).indexOf('1:50');
    await cell(win, used, 0).click({ button: 'right' });
    await menu.waitFor();
    await menu.getByRole('menuitem', { name: 'Delete' }).click();
    await until('the reason', () => page.locator('.toast').textContent().catch(() => ''), (t) => /Used by 14 objects: can be renamed, not deleted/.test(t));
    assert.ok((await columnTexts(win)).includes('1:50'));
    // And so does the Delete key.
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));
    await cell(win, used, 0).click();
    await page.keyboard.press('Delete');
    await until('the reason again', () => page.locator('.toast').textContent().catch(() => ''), (t) => /can be renamed, not deleted/.test(t));
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await waitForState(host, (s) => !topModal(s), 'the dialog to close');

    // An object of the drawing: its scales' objects, and Object Scale on it.
    await page.locator('.ent[data-handle="101"] .ent-hit').click({ button: 'right' });
    await menu.waitFor();
    assert.deepEqual((await items()).map(([l]) => l), ['Object Scale…', 'Select objects with 1:50', 'Select objects with 1:100']);
    await menu.getByRole('menuitem', { name: 'Select objects with 1:100' }).click();
    const file = host.readDrawing();
    const carrying = file.entities.filter((e) => !e.erased && ((e.scales || []).includes('24') ||
      (e.attributes || []).some((a) => !a.erased && (a.scales || []).includes('24')) ||
      (file.blocks.find((b) => b.handle === e.block)?.entities || []).some((d) => d.constant && (d.scales || []).includes('24'))))
      .filter((e) => !file.layers.find((l) => l.handle === e.layer).frozen).map((e) => e.handle).sort();
    await waitForState(host, (s) => JSON.stringify([...s.drawing.implied].sort()) === JSON.stringify(carrying), 'the objects with 1:100');
    // The selection's size shows outside the prompt too.
    await until('the count', () => page.locator('#status-selection').textContent(), (t) => t === `Selected objects: ${carrying.length}`);
    await page.locator('.ent[data-handle="102"] .ent-hit').click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Object Scale…' }).click();
    const objectScale = dialog(page, 'ObjectScale');
    await objectScale.waitFor();
    assert.deepEqual(await columnTexts(objectScale), ['1:50'], 'the object right-clicked outside the selection is the selection');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  });
});

test('after Ctrl+C with unsaved work, the page\'s notice and "s" in the terminal save and stop', async () => {
  for (const how of ['page', 'terminal']) {
    await withHost(async (host) => {
      const { page, errors } = await openPage(browser, host);
      await runCommand(page, 'MEASUREMENT 0');
      await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
      // Not asked: the page cannot stop zkhost.
      const refused = await page.evaluate(async () => {
        const token = new URLSearchParams(location.search).get('token');
        const r = await fetch('/api/event', { method: 'POST', headers: { 'X-Zk-Token': token, 'Content-Type': 'application/json' }, body: '{"stop": "discard"}' });
        return r.status;
      });
      assert.equal(refused, 409);
      host.proc.kill('SIGINT');
      await page.locator('.stop-notice').waitFor();
      if (how === 'page') await page.locator('.stop-notice').getByRole('button', { name: 'Save and stop' }).click();
      else host.proc.stdin.write('s\n');
      const { code } = await host.exited;
      assert.equal(code, 0);
      assert.equal(host.readDrawing().variables.MEASUREMENT, 0, `saved (${how})`);
      assert.match(host.output(), /Saved floorplan\.zkd|floorplan\.zkd.*saved|Saved/i);
      assert.deepEqual(errors.filter((e) => !/Failed to load resource|ERR_/.test(e)), []);
    });
  }
});
