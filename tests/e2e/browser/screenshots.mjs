// Takes the screenshots of the documentation: the three commands' dialogs
// on the example drawing, as a user sees them, one in German, and the audit
// page of the example project. Not a test; run it after a build when the
// page, the dialogs or the audit page change:
//
//     node tests/e2e/browser/screenshots.mjs [FOLDER]     (default: docs/images)
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startHost, launchBrowser, openPage, runCommand, dialog, cell, columnTexts, until, sourceDir, writeAuditPage } from './harness.mjs';

const folder = resolve(process.argv[2] || join(sourceDir, 'docs', 'images'));
mkdirSync(folder, { recursive: true });
const shot = (page, name) => page.screenshot({ path: join(folder, `${name}.png`) });

const browser = await launchBrowser();
const host = await startHost();
try {
  const { page } = await openPage(browser, host, { width: 1200, height: 760 });
  await page.waitForTimeout(300);
  await page.locator('.ent[data-handle="101"] .ent-hit').hover();
  await page.locator('#hover-card').waitFor();
  await shot(page, 'drawing');
  await page.mouse.move(5, 300);

  // Annotation scaling: 1:100 current, the Kitchen text selected shows its
  // 1:50 representation faintly beside its 1:100 size.
  await page.locator('#status-currentscale').selectOption('1:100');
  await until('Kitchen at 1:100', () => page.locator('.ent[data-handle="101"] .ent-body text').getAttribute('font-size'), (s) => s === '250');
  await page.locator('.ent[data-handle="101"] .ent-hit').click();
  await page.locator('.scale-rep[data-of="101"]').waitFor();
  const kitchen = await page.locator('.ent[data-handle="101"] .ent-hit').boundingBox();
  await page.mouse.move(kitchen.x + kitchen.width / 2, kitchen.y + kitchen.height / 2);
  for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -300);
  await page.waitForTimeout(300);
  await page.locator('.ent[data-handle="101"] .ent-hit').hover();
  await page.locator('#hover-card').waitFor();
  await shot(page, 'annotation-scales');
  await page.mouse.move(5, 300);
  await page.keyboard.press('Escape');
  await page.locator('#command').focus();
  await page.keyboard.press('Control+z');
  await until('1:50 again', () => page.locator('#status-currentscale').inputValue(), (v) => v === '1:50');
  await page.keyboard.press('Escape');
  await page.locator('#drawing').focus();
  await page.keyboard.press('0');
  await page.waitForTimeout(300);

  // The drawing's scale list with a row selected and the menu open.
  await runCommand(page, 'ScaleListEdit');
  let win = dialog(page, 'AnnotationScaling');
  await win.waitFor();
  await cell(win, 3, 0).click();
  await until('the selection', () => win.locator('.grid-row[aria-selected="true"]').count(), (n) => n === 1);
  await win.locator('.segment[data-segment="2"]').click();
  await page.locator('[role="menu"]').waitFor();
  await page.waitForTimeout(150);
  await shot(page, 'scale-list-edit');
  await page.keyboard.press('Escape');
  await page.locator('[role="menu"]').waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await win.waitFor({ state: 'detached' });

  // The default lists, a name being edited.
  await runCommand(page, 'DefaultScaleList');
  win = dialog(page, 'AnnotationScaling');
  await win.waitFor();
  await cell(win, 6, 0).dblclick();
  await win.locator('.cell-input').fill('Full size');
  await page.waitForTimeout(150);
  await shot(page, 'default-scale-list');
  await page.keyboard.press('Escape');
  await win.locator('.cell-input').waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');
  await win.waitFor({ state: 'detached' });

  // The selection prompt with a text and an attribute picked, then the
  // object scale dialog with the add dialog above it.
  await runCommand(page, 'ObjectScale');
  await page.locator('#prompt-banner').waitFor();
  await page.locator('.ent[data-handle="102"] .ent-hit').click();
  await page.locator('.attr[data-handle="112"]').click({ modifiers: ['Control'] });
  await page.mouse.move(5, 300);
  await shot(page, 'selection-prompt');
  await page.keyboard.press('Enter');
  win = dialog(page, 'ObjectScale');
  await win.waitFor();
  await shot(page, 'object-scale');
  await win.locator('.segment[data-segment="0"]').click();
  const add = dialog(page, 'AddScalesToObject');
  await add.waitFor();
  const offer = await columnTexts(add);
  await cell(add, offer.indexOf('1:20'), 0).click();
  await page.waitForTimeout(150);
  await shot(page, 'add-scales');
  await add.getByRole('button', { name: 'OK' }).click();
  await add.waitFor({ state: 'detached' });
  await win.getByRole('button', { name: 'OK' }).click();
  await win.waitFor({ state: 'detached' });
} finally {
  await host.stop();
  host.cleanup();
}

// The same host in German: the drawing's scale list with its menu, and the
// command line after a command and its undo.
const german = await startHost({ env: { LANG: 'de_DE.UTF-8' } });
try {
  const { page } = await openPage(browser, german, { width: 1200, height: 760 });
  await runCommand(page, 'MEASUREMENT 0');
  await runCommand(page, 'Zurück');
  await until('the undo line', () => page.locator('#console .console-line').last().textContent(), (t) => t.startsWith('Zurück'));
  await runCommand(page, 'Maßstabsliste');
  const win = dialog(page, 'AnnotationScaling');
  await win.waitFor();
  await cell(win, 3, 0).click();
  await until('the selection', () => win.locator('.grid-row[aria-selected="true"]').count(), (n) => n === 1);
  await page.waitForTimeout(150);
  await shot(page, 'scale-list-edit-de');
  await page.keyboard.press('Escape');
  await win.waitFor({ state: 'detached' });
} finally {
  await german.stop();
  german.cleanup();
}

// The audit page of the example project, its top: the project table and the first drawings.
const audit = writeAuditPage();
try {
  const context = await browser.newContext({ viewport: { width: 900, height: 1100 } });
  const page = await context.newPage();
  await page.goto(pathToFileURL(audit.file).href);
  await shot(page, 'audit-page');
  await context.close();
  console.log(`screenshots in ${folder}`);
} finally {
  audit.cleanup();
  await browser.close();
}
