// The audit's page (zkhost audit --html) in Chromium as a file: its project
// table, a chart per drawing and the standard there, nothing fetched and no
// error, the names of drawings and scales shown as text, and a print to PDF
// of whole A4 pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, writeAuditPage, sourceDir } from './harness.mjs';

// The example site plan with a scale whose name is markup, used by no object.
const marked = '<img src=x onerror=alert(1)>';
const site = readFileSync(join(sourceDir, 'examples', 'batch', 'project', 'site.zkd'), 'utf8').replace(
  '"unit": true},\n',
  `"unit": true},\n    {"handle": "2F", "name": ${JSON.stringify(marked)}, "paperUnits": 1, "drawingUnits": 3},\n`);

let audit;
let browser;
before(async () => {
  audit = writeAuditPage({ drawings: { 'marked.zkd': site } });
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  audit.cleanup();
});

async function openAudit({ width = 1000, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const errors = [];
  const fetched = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
  page.on('request', (r) => { if (r.url() !== pathToFileURL(audit.file).href) fetched.push(r.url()); });
  await page.goto(pathToFileURL(audit.file).href);
  return { page, context, errors, fetched };
}

test('the page holds the project table, a chart per drawing and the standard, fetching nothing', async () => {
  const { page, context, errors, fetched } = await openAudit();
  try {
    assert.deepEqual(await page.locator('table.kinds tbody tr td:first-child, table.kinds tbody tr th:first-child').allTextContents(),
      ['external', 'unused', 'duplicate', 'missing', 'off-standard', 'unreadable', 'total']);
    assert.equal(await page.locator('table.kinds tr.total th').last().textContent(), '49');
    assert.equal(await page.locator('table.drawings tbody tr').count(), 6);

    // Five readable drawings, a chart each with its three bars; the damaged one none.
    const charts = page.locator('section.drawing svg.bars');
    assert.equal(await charts.count(), 5);
    const ground = page.locator('section.drawing', { hasText: 'project/ground-floor.zkd' });
    assert.equal(await ground.locator('svg.bars').getAttribute('aria-label'),
      'project/ground-floor.zkd: 5 used, 7 unused, 8 external of 14 scales');
    const widths = await ground.locator('svg.bars rect:not(.track)').evaluateAll((rects) => rects.map((r) => Number(r.getAttribute('width'))));
    assert.deepEqual(widths, [5, 7, 8].map((n) => Math.floor((360 * n) / 14)));
    assert.match(await page.locator('section.drawing', { hasText: 'damaged.zkd' }).textContent(), /cannot be read: .*invalid JSON/);
    assert.ok(await ground.locator('table.findings tr', { hasText: 'ScaleListLine merge' }).count() > 0);

    assert.match(await page.locator('section.standard').textContent(), /Checked against office-standard\.json/);
    assert.ok(await page.locator('section.standard table.scales td', { hasText: /^1:50$/ }).count() > 0);

    // A scale named with markup is text on the page, not an element.
    const markedSection = page.locator('section.drawing', { hasText: 'project/marked.zkd' });
    assert.ok((await markedSection.textContent()).includes(`"${marked}" is used by no object`));
    assert.equal(await page.locator('img, script').count(), 0);

    assert.deepEqual(errors, []);
    assert.deepEqual(fetched, []);
  } finally {
    await context.close();
  }
});

test('the page prints on whole A4 pages, nothing wider than the paper and no row cut', async () => {
  const { page, context, errors } = await openAudit();
  try {
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
    const boxes = [...pdf.matchAll(/\/MediaBox \[([^\]]+)\]/g)].map((m) => m[1].trim().split(/\s+/).map(Number));
    assert.ok(boxes.length >= 2, `${boxes.length} pages`);
    for (const [x, y, w, h] of boxes) {
      assert.deepEqual([x, y], [0, 0]);
      assert.ok(Math.abs(w - 595.28) < 1.5 && Math.abs(h - 841.89) < 1.5, `a page of ${w} × ${h} pt`);
    }

    // In print, at the width inside the page's margins (186 mm), nothing
    // sticks out, and rows, charts and headings keep together.
    await page.emulateMedia({ media: 'print' });
    await page.setViewportSize({ width: Math.floor((186 / 25.4) * 96), height: 1000 });
    const layout = await page.evaluate(() => ({
      wider: [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5).map((e) => e.outerHTML.slice(0, 80)),
      apart: [...document.querySelectorAll('tr, svg, .head')].filter((e) => getComputedStyle(e).breakInside !== 'avoid').length,
      headers: [...document.querySelectorAll('thead')].filter((e) => getComputedStyle(e).display !== 'table-header-group').length,
    }));
    assert.deepEqual(layout, { wider: [], apart: 0, headers: 0 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
