// Keys sent with no delay between them, as a paste or a keyboard macro
// sends them: each goes to the cell or dialog it was typed into, in order.
// Also a unit typed with the German decimal comma.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { withHost, launchBrowser, openPage, cell, until, editorWithNewRow } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const lastLine = (page) => page.locator('#console .console-line').last().textContent();

// Named keys as the browser's input layer wants them.
const NAMED = {
  Tab: { code: 'Tab', keyCode: 9 },
  Enter: { code: 'Enter', keyCode: 13, text: '\r' },
  ' ': { code: 'Space', keyCode: 32, text: ' ' },
  ArrowDown: { code: 'ArrowDown', keyCode: 40 },
  F2: { code: 'F2', keyCode: 113 },
};

// Sends the keys all at once, without waiting for the page in between: a
// string is typed character by character, ['Tab'] presses a named key,
// { key, modifiers } a key with modifiers (2: Ctrl).
async function burst(page, ...items) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  const press = (key, modifiers = 0) => {
    const named = NAMED[key] || {};
    const code = named.code || (/^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : /^\d$/.test(key) ? `Digit${key}` : '');
    const keyCode = named.keyCode || (/^[a-z]$/i.test(key) ? key.toUpperCase().charCodeAt(0) : key.charCodeAt(0));
    const text = modifiers ? undefined : (named.text ?? (key.length === 1 ? key : undefined));
    const common = { key, code, windowsVirtualKeyCode: keyCode, modifiers };
    events.push({ type: text ? 'keyDown' : 'rawKeyDown', ...common, ...(text ? { text, unmodifiedText: text } : {}) });
    events.push({ type: 'keyUp', ...common });
  };
  for (const item of items) {
    if (typeof item === 'string') for (const ch of item) press(ch);
    else if (Array.isArray(item)) item.forEach((k) => press(k));
    else press(item.key, item.modifiers);
  }
  await Promise.all(events.map((e) => cdp.send('Input.dispatchKeyEvent', e)));
  await cdp.detach();
}

test('a new scale typed at once: 1:80 Tab Tab 80 Enter, then Enter is OK', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const win = await editorWithNewRow(page);
    await burst(page, '1:80', ['Tab', 'Tab'], '80', ['Enter', 'Enter']);
    await win.waitFor({ state: 'detached' });
    await until('the change line', () => lastLine(page), (t) => t.startsWith('ScaleListEdit: '));
    await page.keyboard.press('Control+s');
    await until('the save', () => page.locator('#status-modified').textContent(), (t) => t === 'Saved');
    const added = host.readDrawing().scales.find((s) => s.name === '1:80');
    assert.ok(added, `no scale 1:80 in ${JSON.stringify(host.readDrawing().scales.map((s) => s.name))}`);
    assert.deepEqual([added.paperUnits, added.drawingUnits], [1, 80]);
    assert.deepEqual(errors, []);
  });
});

test('German: a unit cell takes 2,5 and shows 2,5; 1.000 is refused as ambiguous', async () => {
  await withHost({ env: { LANG: 'de_DE.UTF-8', LC_ALL: '', LC_MESSAGES: '' } }, async (host) => {
    const { page, errors } = await openPage(browser, host);
    const win = await editorWithNewRow(page, 'Maßstabsliste');
    const row = Number(await win.locator('.grid-row:has(.cell-input)').getAttribute('data-row'));
    await burst(page, 'Plan', ['Tab'], '1.000', ['Enter']);
    const alert = page.locator('.window.alert');
    await alert.waitFor();
    assert.match(await alert.textContent(), /„1\.000“ könnte als Zahl mit Tausenderpunkt gelesen werden/);
    await burst(page, ['Enter'], { key: 'a', modifiers: 2 }, '2,5', ['Enter']);
    await until('the paper units', () => cell(win, row, 1).textContent(), (t) => t === '2,5');
    await page.keyboard.press('Enter');
    await win.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+s');
    await until('the save', () => page.locator('#status-modified').textContent(), (t) => t === 'Gesichert');
    const added = host.readDrawing().scales.find((s) => s.name === 'Plan');
    assert.equal(added && added.paperUnits, 2.5);
    assert.deepEqual(errors, []);
  });
});

test('keyboard only, all at once: the three dialogs, then Ctrl+S saves the intended drawing', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    await page.locator('#command').focus();
    await burst(page,
      // ScaleListEdit: + (Space) begins the new row's name.
      'ScaleListEdit', ['Enter', 'Tab', ' '], '1:80', ['Tab', 'Tab'], '80', ['Enter', 'Enter'],
      // DefaultScaleList: the first row's name, F2, a new name.
      'DefaultScaleList', ['Enter', 'ArrowDown', 'F2'], 'Full', ['Enter', 'Enter'],
      // ObjectScale: pick the second object at the prompt; Add… offers the new 1:80 first.
      'ObjectScale', ['Enter', 'Tab', ' ', 'Enter', 'Tab', ' ', 'ArrowDown', 'Enter', 'Enter'],
      { key: 's', modifiers: 2 });
    const lines = await until('the last change line', () => page.locator('#console .console-line').allTextContents(),
      (l) => l.some((t) => t.startsWith('ObjectScale: ')), 20000);
    await until('the save', () => page.locator('#status-modified').textContent(), (t) => t === 'Saved');
    const drawing = host.readDrawing();
    const added = drawing.scales.find((s) => s.name === '1:80');
    assert.deepEqual(added && [added.paperUnits, added.drawingUnits], [1, 80], lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith('DefaultScaleList: ')), lines.join('\n'));
    assert.ok(lines.includes('ObjectScale: 1:80 added to 1 object'), lines.join('\n'));
    const picked = drawing.entities.find((e) => e.handle === '101');
    assert.deepEqual(picked.scales.map((h) => drawing.scales.find((s) => s.handle === h).name).sort(), ['1:100', '1:50', '1:80']);
    const defaults = JSON.parse(readFileSync(host.settings, 'utf8')).defaultScaleLists;
    assert.ok(JSON.stringify(defaults).includes('"Full"'), JSON.stringify(defaults));
    assert.deepEqual(errors, []);
  });
});
