// The page around the dialogs: the drawing with its annotative marks and
// hover card, the command line (variables, refusals, history), the status
// line and Save, and the help pages of the dialogs in English and German.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { withHost, launchBrowser, openPage, runCommand, hostState, dialog, until } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const consoleLines = (page) => page.locator('#console .console-line').allTextContents();

test('the drawing: every shown object by handle, annotative ones marked, handle and scales on hover', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const file = host.readDrawing();
    const frozen = new Set(file.layers.filter((l) => l.frozen).map((l) => l.handle));
    // With ANNOALLVISIBLE 0 an annotative object shows only when it carries the current scale.
    const current = file.currentScale;
    const visible = (e) => !frozen.has(e.layer) && (!e.annotative || (e.scales || []).includes(current));
    const expected = file.entities.filter(visible).map((e) => e.handle).sort();
    const shown = await page.locator('.ent').evaluateAll((n) => n.map((g) => g.dataset.handle).sort());
    assert.deepEqual(shown, expected, 'objects on frozen layers, and of other scales, are not drawn');
    const anno = await page.locator('.ent.is-anno').evaluateAll((n) => n.map((g) => g.dataset.handle).sort());
    assert.deepEqual(anno, file.entities.filter((e) => e.annotative && visible(e)).map((e) => e.handle).sort());
    // Attributes of block references are drawn as their own pickable texts;
    // an erased one is not, nor one of another scale (116 carries 1:100).
    assert.deepEqual(await page.locator('.ent[data-handle="113"] .attr').evaluateAll((n) => n.map((g) => g.dataset.handle)),
      ['115']);

    // The badge sits beyond the object's corner: its label stays readable.
    const text = await page.locator('.ent[data-handle="101"] .ent-body text').boundingBox();
    const badge = await page.locator('.ent[data-handle="101"] .anno-badge').boundingBox();
    assert.ok(badge.x >= text.x + text.width || badge.y + badge.height <= text.y, JSON.stringify({ text, badge }));

    await page.locator('.ent[data-handle="101"] .ent-hit').hover();
    const card = page.locator('#hover-card');
    await card.waitFor();
    const cardText = await card.textContent();
    assert.match(cardText, /Handle\s*101/);
    assert.match(cardText, /1:50/);
    assert.match(cardText, /1:100/);
    await page.locator('.attr[data-handle="112"]').hover();
    await until('the attribute card', () => card.textContent(), (t) => /Handle\s*112/.test(t) && /AREA/.test(t) && /110/.test(t));
    assert.deepEqual(errors, []);
  });
});

test('the command line: local names, variables, refusals and the status line; Save writes the file whole', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const before = host.readDrawing();
    assert.match(await page.locator('#status-measurement').textContent(), /MEASUREMENT\s*1 \(metric\)/);
    assert.match(await page.locator('#status-annoallvisible').textContent(), /ANNOALLVISIBLE\s*0/);
    assert.equal(await page.locator('#status-drawing').textContent(), 'floorplan.zkd');

    await runCommand(page, 'measurement');
    await until('the value shown', () => consoleLines(page), (l) => l.includes('MEASUREMENT = 1'));
    await runCommand(page, 'MEASUREMENT 0');
    await until('the status line', () => page.locator('#status-measurement').textContent(), (t) => /0 \(imperial\)/.test(t));
    assert.equal(await page.locator('#status-modified').textContent(), 'Unsaved changes');
    await runCommand(page, 'MEASUREMENT 7');
    await until('the refusal', () => consoleLines(page), (l) => l.some((x) => /MEASUREMENT takes a value from 0 to 1/.test(x)));
    await runCommand(page, 'NoSuchThing');
    await until('the refusal', () => consoleLines(page), (l) => l.some((x) => /Unknown command "NoSuchThing"/.test(x)));
    assert.equal(await page.locator('#console .is-error').count() >= 2, true);

    // Commands by letter case of their own choosing; Esc in the dialog.
    await runCommand(page, 'scalelistedit');
    const win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    assert.equal(await page.locator('#command').isDisabled(), true, 'no command while a dialog is open');
    assert.equal(await page.locator('#save').isDisabled(), true, 'no Save while a dialog is open');
    await page.keyboard.press('Escape');
    await win.waitFor({ state: 'detached' });

    await page.keyboard.press('Control+s');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();
    const saved = host.readDrawing();
    assert.equal(saved.variables.MEASUREMENT, 0);
    assert.deepEqual({ ...saved, variables: before.variables }, before, 'only the variable changed');
    assert.deepEqual(readdirSync(host.dir).sort(), ['.floorplan.zkd.lock', 'floorplan.zkd'],
      'no temporary file is left beside it, only the session\'s writer lock');
    assert.equal((await hostState(host)).drawing.modified, false);
    // The refused lines were answered 409, which the browser logs; nothing else.
    assert.deepEqual(errors.filter((e) => !/status of 409/.test(e)), []);
  });
});

// The help button of an open dialog opens its help page.
async function openedHelp(page, win) {
  const title = await win.locator('.window-title').textContent();
  const [popup] = await Promise.all([page.waitForEvent('popup'), win.locator('.view.button-help').click()]);
  await popup.waitForLoadState();
  const heading = await popup.locator('h1').textContent();
  const lang = await popup.evaluate(() => document.documentElement.lang);
  const styled = await popup.evaluate(() => getComputedStyle(document.body).maxWidth !== 'none');
  await popup.close();
  return { heading, lang, styled, title };
}

// A command's dialog and its help page, in the host's language.
async function helpOf(page, command, iface) {
  if (command === 'ObjectScale') await page.locator('.ent[data-handle="101"] .ent-hit').click();
  await runCommand(page, command);
  const win = dialog(page, iface);
  await win.waitFor();
  const help = await openedHelp(page, win);
  if (command === 'ObjectScale') {
    // The nested dialog has a help page of its own.
    await win.locator('.segment[data-segment="0"]').click();
    const add = dialog(page, 'AddScalesToObject');
    await add.waitFor();
    help.nested = await openedHelp(page, add);
    await page.keyboard.press('Escape');
    await add.waitFor({ state: 'detached' });
  }
  await page.keyboard.press('Escape');
  await win.waitFor({ state: 'detached' });
  return help;
}

test('help pages per help tag, in English and in German', async () => {
  for (const [env, cases] of [
    [{}, [['ScaleListEdit', 'AnnotationScaling', 'en', /Drawing Scale List/], ['DefaultScaleList', 'AnnotationScaling', 'en', /Default Scale List/],
      ['ObjectScale', 'ObjectScale', 'en', /Annotation Object Scale/, /Add Scales to Object/]]],
    [{ LANG: 'de_DE.UTF-8' }, [['ScaleListEdit', 'AnnotationScaling', 'de', /Maßstabsliste der Zeichnung/], ['DefaultScaleList', 'AnnotationScaling', 'de', /Standardmaßstabsliste/],
      ['ObjectScale', 'ObjectScale', 'de', /Beschriftungsobjektmaßstab/, /Maßstäbe zum Objekt hinzufügen/]]],
  ]) {
    await withHost({ env }, async (host) => {
      const { page, errors } = await openPage(browser, host);
      for (const [command, iface, lang, heading, nested] of cases) {
        const help = await helpOf(page, command, iface);
        for (const [h, expected] of [[help, heading], [help.nested, nested]]) {
          if (!expected) continue;
          assert.equal(h.lang, lang, command);
          assert.match(h.heading, expected, command);
          assert.ok(h.styled, 'the help page has its style sheet');
          assert.equal(h.title, h.heading, 'the dialog and its help page have one title');
        }
      }
      assert.deepEqual(errors, []);
    });
  }
});

test('local command names: completed and run in German, the page in German too', async () => {
  await withHost({ env: { LANG: 'de_DE.UTF-8' } }, async (host) => {
    const { page, errors } = await openPage(browser, host);
    await until('the page in German', () => page.locator('#command-label').textContent(), (t) => t === 'Befehl:');
    assert.equal(await page.locator('#status-modified').textContent(), 'Gesichert');
    assert.equal(await page.locator('#save').textContent(), 'Sichern');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    await page.click('#command');
    await page.keyboard.type('OBJEKTMA');
    await page.waitForSelector('#completions:not([hidden]) [role="option"]');
    assert.deepEqual(await page.locator('#completions [role="option"]').evaluateAll((n) => n.map((li) => li.dataset.name)),
      ['Objektmaßstab', 'Objektmaßstabszeile']);
    await page.keyboard.press('Tab');
    assert.equal(await page.inputValue('#command'), 'Objektmaßstab');
    await page.keyboard.press('Enter');
    await page.locator('#prompt-banner').waitFor();
    assert.equal(await page.locator('#prompt-text').textContent(), 'Beschriftungsobjekte wählen:');
    await until('the echo', () => consoleLines(page), (l) => l.some((x) => /Objektmaßstab/.test(x)));
    await page.keyboard.press('Escape');
    await page.locator('#prompt-banner').waitFor({ state: 'hidden' });
    // The host's own lines are German too: what the command changed.
    await until('the change line', () => consoleLines(page), (l) => l.includes('ObjectScale: nichts geändert'));
    assert.deepEqual(errors, []);
  });
});

test('a reloaded page shows the dialog that is open and goes on with it', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await runCommand(page, 'ScaleListEdit');
    let win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    await win.locator('.grid-row[data-row="2"] [data-column="0"]').click();
    await page.reload();
    await page.waitForSelector('#status-drawing:not(:empty)');
    win = dialog(page, 'AnnotationScaling');
    await win.waitFor();
    assert.deepEqual(await win.locator('.grid-row[aria-selected="true"]').evaluateAll((n) => n.map((r) => r.dataset.row)), ['2']);
    await win.getByRole('button', { name: 'Cancel' }).click();
    await win.waitFor({ state: 'detached' });
    assert.equal(await page.locator('#command').isDisabled(), false);
    assert.deepEqual(errors, []);
  });
});

test('a command asks at the command line: answers typed there, a refused one asked again, Esc cancels it all', async () => {
  await withHost(async (host) => {
    const { page } = await openPage(browser, host);
    const label = () => page.locator('#command-label').textContent();
    const answer = async (text) => {
      await page.fill('#command', text);
      await page.press('#command', 'Enter');
    };
    await runCommand(page, 'ScaleListLine');
    await until('the question', label, (t) => t.startsWith('Scale list (list, add'));
    assert.equal(await page.locator('#command').isDisabled(), false, 'the command line takes the answer');
    await answer('l');
    await until('the list', () => consoleLines(page), (l) => l.includes('8 scales in list order:'));
    await answer('rename');
    await until('the next question', label, (t) => t === 'Scale to rename:');
    await answer('1:7');
    await until('the refusal', () => consoleLines(page), (l) => l.includes('The drawing has no scale named “1:7”.'));
    assert.equal(await label(), 'Scale to rename:', 'asked again');
    await answer('1:20');
    await until('the new name', label, (t) => t === 'New name:');
    await answer('Detail');
    await until('the rename', () => consoleLines(page), (l) => l.includes('Renamed 1:20 to Detail.'));
    assert.equal((await hostState(host)).drawing.modified, true, 'the answer took effect at once');
    await page.press('#command', 'Escape');
    await until('the cancel', () => consoleLines(page), (l) => l.includes('ScaleListLine cancelled: nothing changed'));
    await until('the command line', label, (t) => t === 'Command:');
    assert.equal((await hostState(host)).drawing.modified, false, 'nothing of the command stays');
  });
});
