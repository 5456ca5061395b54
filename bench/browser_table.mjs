// A long scale list in the page, as a user meets it: how long the
// scale-list editor takes to show its rows (from the Enter of its command), to select them all (Ctrl+A) and
// to close (Esc), each until the page shows the result. Run by hand (not a
// test), after scripts/setup.sh and a build:
//
//   node bench/browser_table.mjs [SCALES...]     (default 10000)
//
// Each drawing is the example with that many scales more, written into a
// temporary folder. The floor is the same acts on the example drawing (its
// few scales) in the same run. Figures are medians of a few repetitions, in
// milliseconds on the page's clock, with the ratio to the floor.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startHost, exampleDrawing } from '../tests/e2e/browser/harness.mjs';

const REPEAT = 5;
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const now = (page) => page.evaluate(() => performance.now());

// Until the page shows what check asks for, on the next frame; the page's clock then.
const shown = (page, check, arg) => page.waitForFunction(check, arg, { polling: 'raf', timeout: 120000 })
  .then(() => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()))))));

async function measure(browser, drawing) {
  const host = await startHost({ drawing });
  try {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 820 } })).newPage();
    await page.goto(host.url);
    await page.locator('#command').waitFor();
    const times = { open: [], selectAll: [], close: [] };
    for (let i = 0; i < REPEAT; i++) {
      await page.click('#command');
      await page.keyboard.type('ScaleListEdit');
      let t0 = await now(page);
      await page.keyboard.press('Enter');
      let t1 = await shown(page, () => document.querySelector('.window[data-interface="AnnotationScaling"] .grid-row'));
      times.open.push(t1 - t0);
      t0 = await now(page);
      await page.keyboard.press('Control+a');
      t1 = await shown(page, () => {
        const rows = [...document.querySelectorAll('.window[data-interface="AnnotationScaling"] .grid-row')];
        return rows.length && rows.every((r) => r.getAttribute('aria-selected') === 'true');
      });
      times.selectAll.push(t1 - t0);
      t0 = await now(page);
      await page.keyboard.press('Escape');
      t1 = await shown(page, () => !document.querySelector('.window[data-interface="AnnotationScaling"]'));
      times.close.push(t1 - t0);
    }
    return Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
  } finally {
    await host.stop();
  }
}

const browser = await launchBrowser();
const dir = mkdtempSync(join(tmpdir(), 'zk-bench-table-'));
try {
  const floor = await measure(browser, exampleDrawing);
  const row = (name, m) => `${name.padEnd(14)}` +
    Object.keys(floor).map((k) => `${k} ${m[k].toFixed(0)} ms [${(m[k] / floor[k]).toFixed(1)}x]`.padEnd(28)).join('');
  console.log(row('floor', floor));
  for (const n of sizes.length ? sizes : [10000]) {
    const file = JSON.parse(readFileSync(exampleDrawing, 'utf8'));
    for (let i = 0; i < n; i++)
      file.scales.push({ handle: (0x10000 + i).toString(16).toUpperCase(), name: `Scale 1:${i + 3}`, paperUnits: 1, drawingUnits: i + 3 });
    const drawing = join(dir, `scales-${n}.zkd`);
    writeFileSync(drawing, JSON.stringify(file));
    console.log(row(`${n} scales`, await measure(browser, drawing)));
  }
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
