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
