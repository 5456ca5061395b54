// Annotation scaling as the page shows it: annotative objects at their paper
// size times the current scale, objects without the current scale hidden
// (or dimmed with ANNOALLVISIBLE 1, as ObjectScale sets it while selecting),
// the selected object's other representations, the hover card's current
// scale and the status line's picker and toggle as undo steps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { withHost, launchBrowser, openPage, runCommand, waitForState, dialog, columnTexts, until, topModal } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const textSize = (page, handle) => page.locator(`.ent[data-handle="${handle}"] .ent-body text`).first().getAttribute('font-size')
  .then(Number).catch(() => null);
const drawn = (page, handle) => page.locator(`.ent[data-handle="${handle}"]`).count().then((n) => n > 0);
const lastLine = (page) => page.locator('#console .console-line').last().textContent();

test('a text carrying 1:50 and 1:100 is drawn at both heights as the current scale changes; the others hide or dim', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const picker = page.locator('#status-currentscale');
    assert.equal(await picker.inputValue(), '1:50');
    assert.deepEqual(await picker.locator('option').allTextContents(), host.readDrawing().scales.map((s) => s.name));
    // 2.5 on paper: 125 units at 1:50.
    await until('Kitchen at 1:50', () => textSize(page, '101'), (s) => s === 125);
    assert.equal(await drawn(page, '103'), false, 'Bedroom carries 1:100 and 1:200, not 1:50');
    assert.equal(await drawn(page, '109'), true, 'an object that is not annotative shows at every scale');

    await picker.selectOption('1:100');
    await until('Kitchen at 1:100', () => textSize(page, '101'), (s) => s === 250);
    await until('the change line', () => lastLine(page), (l) => l === 'CURRENTSCALE: "1:50" → "1:100"');
    await until('Bedroom shown', () => drawn(page, '103'), (d) => d);
    assert.equal(await drawn(page, '102'), false, 'Living room carries 1:50 alone');

    // ANNOALLVISIBLE 1: the others are drawn dimmed, at a scale they carry.
    await page.click('#status-annoallvisible');
    await until('Living room dimmed', () => page.locator('.ent[data-handle="102"]').getAttribute('class').catch(() => ''),
      (c) => /is-other-scale/.test(c));
    assert.equal(await textSize(page, '102'), 125);
    assert.match(await page.locator('#status-annoallvisible').textContent(), /ANNOALLVISIBLE\s*1/);

    // The selected text shows its other representation faintly; the card marks the current scale.
    await page.locator('.ent[data-handle="101"] .ent-hit').click();
    const rep = page.locator('.scale-rep[data-of="101"]');
    await rep.waitFor();
    assert.deepEqual(await rep.evaluateAll((n) => n.map((g) => [g.dataset.scale, Number(g.dataset.size)])), [['1:50', 125]]);
    await page.locator('.ent[data-handle="101"] .ent-hit').hover();
    await until('the current scale on the card', () => page.locator('#hover-card .chip.is-current').textContent().catch(() => ''),
      (t) => t === '1:100');

    // Both were undo steps.
    await page.keyboard.press('Escape');
    await page.locator('#command').focus();
    await page.keyboard.press('Control+z');
    await until('ANNOALLVISIBLE undone', () => lastLine(page), (l) => l === 'Undo ANNOALLVISIBLE: 1 → 0');
    await until('Living room hidden again', () => drawn(page, '102'), (d) => !d);
    await page.keyboard.press('Control+z');
    await until('the scale undone', () => picker.inputValue(), (v) => v === '1:50');
    await until('Kitchen at 1:50 again', () => textSize(page, '101'), (s) => s === 125);
    assert.deepEqual(errors, []);
  });
});

test('with ANNOALLVISIBLE 0 an object without the current scale is hidden, and ObjectScale\'s prompt shows it', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await until('the drawing', () => drawn(page, '101'), (d) => d);
    assert.equal(await drawn(page, '103'), false);

    await runCommand(page, 'ObjectScale');
    await page.locator('#prompt-banner').waitFor();
    // The command sets ANNOALLVISIBLE while the user selects: Bedroom appears, dimmed.
    await until('Bedroom at the prompt', () => page.locator('.ent[data-handle="103"]').getAttribute('class').catch(() => ''),
      (c) => /is-other-scale/.test(c));
    await page.locator('.ent[data-handle="103"] .ent-hit').click();
    await page.keyboard.press('Enter');
    const win = dialog(page, 'ObjectScale');
    await win.waitFor();
    assert.deepEqual((await columnTexts(win)).sort(), ['1:100', '1:200']);
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });
    await waitForState(host, (s) => !topModal(s) && s.variables.ANNOALLVISIBLE === 0, 'the command to end');
    await until('Bedroom hidden again', () => drawn(page, '103'), (d) => !d);
    assert.deepEqual(errors, []);
  });
});

test('the current scale is saved by its handle and UNDO 3 at the command line takes three steps back', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'CURRENTSCALE 1:200');
    await runCommand(page, 'MEASUREMENT 0');
    await runCommand(page, 'ANNOALLVISIBLE 1');
    await until('three steps', () => lastLine(page), (l) => l === 'ANNOALLVISIBLE: 0 → 1');
    await page.keyboard.press('Control+s');
    await until('saved', () => host.readDrawing().currentScale, (h) => h === '25');
    await runCommand(page, 'UNDO 3');
    await until('three undone', () => lastLine(page), (l) => l === 'Undo CURRENTSCALE: "1:200" → "1:50"');
    assert.equal(await page.locator('#status-currentscale').inputValue(), '1:50');
    // A count typed before Ctrl+Shift+Z redoes so many.
    await page.locator('#command').focus();
    await page.keyboard.type('2');
    await page.keyboard.press('Control+Shift+z');
    await until('two redone', () => lastLine(page), (l) => l === 'Redo MEASUREMENT: 1 → 0');
    assert.equal(await page.locator('#command').inputValue(), '');
    assert.deepEqual(errors, []);
  });
});
