// The page in German, with scrollbars shown as in a user's browser: in each
// command's dialog no label, radio button, segment, column header, number or
// button is cut (its text fits its box), every column header stands over its
// column while the table scrolls, and a screenshot of each is taken beside
// the host's copy of the drawing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { withHost, launchBrowser, openPage, runCommand, dialog, exampleDrawing } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser({ scrollbars: true }); });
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

// The example with more scales, every other one on 101, so that every table
// scrolls: the object's and the one that offers it the others.
function longerExample() {
  const file = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
  const extra = [2, 5, 25, 250, 500, 1000, 2000, 2500, 5000, 10000, 20000, 50000].map((n, i) => ({
    handle: (0x200 + i).toString(16).toUpperCase(), name: `1:${n}`, paperUnits: 1, drawingUnits: n,
  }));
  file.scales.push(...extra);
  file.entities.find((e) => e.handle === '101').scales.push(...extra.filter((s, i) => i % 2).map((s) => s.handle));
  const dir = mkdtempSync(join(tmpdir(), 'zk-german-'));
  writeFileSync(join(dir, 'longer.zkd'), JSON.stringify(file));
  return { path: join(dir, 'longer.zkd'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Tables of the dialog without a scrollbar (where the checks prove less).
const unscrolled = (win) => win.evaluate((w) => [...w.querySelectorAll('.grid-body')]
  .filter((b) => b.offsetWidth - b.clientWidth <= 0).length);

// The dialog's texts fit and its headers stand over their columns; a screenshot.
async function checkFits(page, win, what, shot) {
  await win.waitFor();
  await page.waitForTimeout(100);  // fonts and widths settle
  await page.screenshot({ path: shot });
  assert.equal(await unscrolled(win), 0, `${what}: a table without a scrollbar`);
  assert.deepEqual(await cut(win), [], `${what}: cut texts`);
  assert.deepEqual(await misaligned(win), [], `${what}: headers off their columns`);
}

test('German texts fit in every dialog, with scrollbars shown', async () => {
  const drawing = longerExample();
  try {
    await withHost({ drawing: drawing.path, env: { LANG: 'de_DE.UTF-8' } }, async (host) => {
      const { page, errors } = await openPage(browser, host);
      await page.locator('.ent[data-handle="101"] .ent-hit').click();
      for (const [command, name, shot] of [
        ['Maßstabsliste', 'AnnotationScaling', 'scale-list-edit'],
        ['Standardmaßstabsliste', 'AnnotationScaling', 'default-scale-list'],
        ['Objektmaßstab', 'ObjectScale', 'object-scale'],
      ]) {
        await runCommand(page, command);
        const win = dialog(page, name);
        await checkFits(page, win, command, join(host.dir, `${shot}-de.png`));
        if (name === 'ObjectScale') {
          // Hinzufügen… offers the scales the object lacks.
          await win.locator('.segment[data-segment="0"]').click();
          const add = dialog(page, 'AddScalesToObject');
          await checkFits(page, add, 'Hinzufügen…', join(host.dir, 'add-scales-de.png'));
          await page.keyboard.press('Escape');
          await add.waitFor({ state: 'detached' });
        }
        await page.keyboard.press('Escape');
        await win.waitFor({ state: 'detached' });
      }
      assert.deepEqual(errors, []);
    });
  } finally {
    drawing.remove();
  }
});
