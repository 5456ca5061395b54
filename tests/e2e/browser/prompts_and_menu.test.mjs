// A command's questions at the page's command line: the words of a prompt
// clicked, Tab completing words and scale names, ↑ recalling answers, the
// terminal showing the same lines; and the editor's Sort by Ratio and
// Remove Unused Scales.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withHost, launchBrowser, openPage, runCommand, dialog, columnTexts, until, exampleDrawing } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const consoleLines = (page) => page.locator('#console .console-line').allTextContents();

test('a prompt answered by clicking its word; Tab completes words and scale names; ↑ recalls answers', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const label = () => page.locator('#command-label').textContent();
    await runCommand(page, 'ScaleListLine');
    await until('the question', label, (t) => t.startsWith('Scale list (list, add'));
    const words = page.locator('#command-label .prompt-word');
    assert.deepEqual(await words.allTextContents(),
      ['list', 'add', 'delete', 'rename', 'units', 'reset', 'purge', 'merge', 'sort', 'where', 'done']);
    await words.filter({ hasText: /^list$/ }).click();
    await until('the list', () => consoleLines(page), (l) => l.includes('8 scales in list order:'));
    const echo = 'Scale list (list, add, delete, rename, units, reset, purge, merge, sort, where, done; Enter ends): list';
    assert.ok((await consoleLines(page)).includes(echo), 'the answer stands after its question');
    await until('the same line in the terminal', () => host.output(), (o) => o.includes(echo) && o.includes('8 scales in list order:'));
    assert.equal(await page.locator('#command').evaluate((n) => n === document.activeElement), true, 'the command line keeps the focus');

    // ↑ gives the answer before; Tab completes a word.
    await page.press('#command', 'ArrowUp');
    assert.equal(await page.inputValue('#command'), 'list');
    await page.fill('#command', 'ren');
    await page.press('#command', 'Tab');
    assert.equal(await page.inputValue('#command'), 'rename');
    await page.press('#command', 'Enter');
    await until('the name question', label, (t) => t === 'Scale to rename:');
    // Tab completes a scale name; several that begin alike are listed.
    await page.fill('#command', '1:2');
    await page.press('#command', 'Tab');
    assert.deepEqual(await page.locator('#completions [role="option"]').evaluateAll((n) => n.map((li) => li.dataset.name)),
      ['1:20', '1:200']);
    await page.fill('#command', 'site|1:5');
    await page.press('#command', 'Tab');
    assert.equal(await page.inputValue('#command'), 'Site|1:500');
    await page.press('#command', 'Escape');
    await until('the cancel', () => consoleLines(page), (l) => l.includes('ScaleListLine cancelled: nothing changed'));
    assert.deepEqual(errors, []);
  });
});

test('Sort by Ratio and Remove Unused Scales edit the rows; OK keeps them', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'zk-menu-'));
  const drawing = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
  drawing.scales.reverse();
  const path = join(dir, 'reversed.zkd');
  writeFileSync(path, JSON.stringify(drawing, null, 2));
  try {
    await withHost({ drawing: path }, async (host) => {
      const { page, errors } = await openPage(browser, host);
      await runCommand(page, 'ScaleListEdit');
      const win = dialog(page, 'AnnotationScaling');
      await win.waitFor();
      const choose = async (item) => {
        await win.locator('.segment[data-segment="2"]').click();
        const menu = page.locator('[role="menu"]');
        await menu.waitFor();
        await menu.locator('[role="menuitem"]', { hasText: item }).click();
        await menu.waitFor({ state: 'detached' });
      };
      assert.equal((await columnTexts(win))[0], 'Site|1:500', 'reversed (the unused Site|1:1000 hidden)');
      await choose('Sort by Ratio');
      await until('the sorted rows', () => columnTexts(win),
        (t) => t.join() === '1:1,1:10,1:20,1:50,1:100,1:200,Site|1:500');
      await choose('Remove Unused Scales');
      await until('the unused scale gone', () => columnTexts(win),
        (t) => t.join() === '1:1,1:20,1:50,1:100,1:200,Site|1:500');
      await win.getByRole('button', { name: 'OK' }).click();
      await win.waitFor({ state: 'detached' });
      await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
      await page.click('#save');
      // The hidden reference scale is kept, at the end.
      await until('the saved drawing', () => host.readDrawing().scales.map((s) => s.name).join(),
        (t) => t === '1:1,1:20,1:50,1:100,1:200,Site|1:500,Site|1:1000');
      assert.deepEqual(errors, []);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
