// The drawing's scale-list editor shows what keeps a scale from being
// deleted: a mark and a tooltip on its row, kept through a rename, and the
// same reason on the delete segment and when an edit of its units is refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, runCommand, dialog, cell, columnTexts, until } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('rows of the drawing scale list say why they cannot be deleted, through a rename', async () => {
  const host = await startHost();
  try {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    const names = await columnTexts(win);
    const guard = (r) => win.locator(`.grid-row[data-row="${r}"] .scale-guard`);
    const reasonOf = async (r) => ((await guard(r).count()) ? guard(r).getAttribute('title') : '');
    const unit = names.indexOf('1:1'), used = names.indexOf('1:50'), free = names.indexOf('1:10');
    assert.equal(await reasonOf(unit), 'The unit scale: can be renamed, not deleted');
    assert.match(await reasonOf(used), /^Used by \d+ objects: can be renamed, not deleted$/);
    assert.equal(await reasonOf(free), '');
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
