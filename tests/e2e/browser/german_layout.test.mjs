// The page in German: in each command's dialog no label, radio button,
// segment, column header, number or button is cut (its text fits its box),
// every column header stands over its column, and a
// screenshot of each is taken beside the host's copy of the drawing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { withHost, launchBrowser, openPage, runCommand, dialog } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Column headers whose edges are not over their column's cells.
const misaligned = (win) => win.evaluate((w) => [...w.querySelectorAll('.grid')].flatMap((grid) => {
  const row = grid.querySelector('.grid-row');
  if (!row) return [];
  const heads = [...grid.querySelectorAll('[role="columnheader"]')];
  return heads.filter((h, i) => Math.abs(h.getBoundingClientRect().right - row.children[i].getBoundingClientRect().right) > 1)
    .map((h) => h.textContent.trim());
}));

// Texts wider or taller than their box.
const cut = (win) => win.evaluate((w) => [...w.querySelectorAll(
  '.view-label, label, .segment, [role="columnheader"], .grid-row .cell-num, button, .window-title')]
  .filter((n) => n.offsetParent !== null && (n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1))
  .map((n) => n.textContent.trim()));

test('German texts fit in every dialog', async () => {
  await withHost({ env: { LANG: 'de_DE.UTF-8' } }, async (host) => {
    const { page, errors } = await openPage(browser, host);
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    for (const [command, name, shot] of [
      ['Maßstabsliste', 'AnnotationScaling', 'scale-list-edit'],
      ['Standardmaßstabsliste', 'AnnotationScaling', 'default-scale-list'],
      ['Objektmaßstab', 'ObjectScale', 'object-scale'],
    ]) {
      await runCommand(page, command);
      const win = dialog(page, name);
      await win.waitFor();
      await page.waitForTimeout(100);  // fonts and widths settle
      await page.screenshot({ path: join(host.dir, `${shot}-de.png`) });
      assert.deepEqual(await cut(win), [], `${command}: cut texts`);
      assert.deepEqual(await misaligned(win), [], `${command}: headers off their columns`);
      await page.keyboard.press('Escape');
      await win.waitFor({ state: 'detached' });
    }
    assert.deepEqual(errors, []);
  });
});
