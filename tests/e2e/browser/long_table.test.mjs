// A long scale list in the editor: the table draws only the rows around its
// view, and scrolling, the keyboard and the host's changes reach every row.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withHost, launchBrowser, openPage, runCommand, dialog, cell, exampleDrawing, hostState, topModal, until } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The example with 1,000 more scales.
function longExample() {
  const file = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
  for (let i = 0; i < 1000; i++)
    file.scales.push({ handle: (0x1000 + i).toString(16).toUpperCase(), name: `Long 1:${i + 3}`, paperUnits: 1, drawingUnits: i + 3 });
  const dir = mkdtempSync(join(tmpdir(), 'zk-long-'));
  writeFileSync(join(dir, 'long.zkd'), JSON.stringify(file));
  return { path: join(dir, 'long.zkd'), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

test('a table of a thousand scales: the rows around the view follow scrolling, the keyboard and the host', async () => {
  const drawing = longExample();
  try {
    await withHost({ drawing: drawing.path }, async (host) => {
      const { page, errors } = await openPage(browser, host);
      await runCommand(page, 'ScaleListEdit');
      const win = dialog(page, 'AnnotationScaling');
      const grid = win.locator('.grid');
      await win.locator('.grid-row').first().waitFor();
      const hostRows = topModal(await hostState(host)).views.table.rows;
      const total = hostRows.length;
      assert.ok(total > 1000, `${total} rows`);
      assert.equal(await grid.getAttribute('aria-rowcount'), String(total));
      // Each drawn row: its index, its place in the body and its first cell.
      const drawn = () => win.locator('.grid-row').evaluateAll((rows) =>
        rows.map((r) => ({ row: Number(r.dataset.row), top: r.offsetTop, name: r.firstChild.textContent })));
      const atTheirPlaces = (rows) => rows.every((r) => r.top === r.row * 26 && r.name === hostRows[r.row][0]);

      const first = await drawn();
      assert.ok(first.length < 300 && first[0].row === 0, `${first.length} rows drawn at first`);
      assert.ok(atTheirPlaces(first));

      const middle = Math.floor(total / 2);
      await win.locator('.grid-body').evaluate((b, top) => { b.scrollTop = top; }, middle * 26);
      const there = await until('the rows halfway', drawn, (rows) => rows.some((r) => r.row === middle));
      assert.ok(atTheirPlaces(there), 'rows drawn after a scroll stand at their places');

      // End goes to the last row, selects it and draws it.
      await grid.focus();
      await page.keyboard.press('End');
      await until('the last row selected', () => win.locator('.grid-row[aria-selected="true"]').evaluateAll(
        (rows) => rows.map((r) => Number(r.dataset.row))), (rows) => rows.join() === String(total - 1));

      // A rename of that far row comes back from the host as that row.
      await cell(win, total - 1, 0).dblclick();
      await win.locator('.cell-input').fill('Renamed far down');
      await win.locator('.cell-input').press('Enter');
      await until('the renamed row', () => cell(win, total - 1, 0).textContent(), (t) => t === 'Renamed far down');
      assert.equal(topModal(await hostState(host)).views.table.rows[total - 1][0], 'Renamed far down');
      assert.deepEqual(errors, []);
    });
  } finally {
    drawing.remove();
  }
});

// Why each row's scale is kept, by the row's name.
function marksByName(modal) {
  const table = modal.views.table;
  const marks = {};
  table.rows.forEach((row, i) => {
    const why = modal.protection[table.rowIds[i]];
    if (why) marks[row[0]] = why;
  });
  return marks;
}

test('a thousand scales more keep the marks of the example\'s scales and add none', async () => {
  const editorMarks = async (path) => withHost({ drawing: path }, async (host) => {
    const { page } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    await dialog(page, 'AnnotationScaling').locator('.grid-row').first().waitFor();
    return marksByName(topModal(await hostState(host)));
  });
  const drawing = longExample();
  try {
    const few = await editorMarks(exampleDrawing);
    assert.ok(Object.keys(few).length >= 2, JSON.stringify(few));
    assert.deepEqual(await editorMarks(drawing.path), few);
  } finally {
    drawing.remove();
  }
});
