// The browser page with large drawings, as a user meets it: how long after
// opening the page the drawing shows, and how long opening or closing a
// dialog, a pick, zooming and panning take, and changing the current
// annotation scale in the status line (every annotative object drawn at its
// new size, those without the scale hidden), each until the page has drawn
// the result. Run by hand (not a test):
//
//   node bench/browser_page.mjs [OBJECTS...]     (default 10000 100000 1000000)
//
// Each drawing is generated (make_large_drawing) into a temporary folder.
// The floor is the same acts on the example drawing (16 objects) in the
// same run: what the page and the browser cost without a large drawing.
// Figures are medians of a few repetitions, in milliseconds, on the page's
// clock: from the input event to the frame after the page has settled.
// "detail" is the zoom step at which the objects themselves are drawn.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startHost, runCommand, exampleDrawing, sourceDir } from '../tests/e2e/browser/harness.mjs';

const REPEAT = 5;
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const generator = process.env.ZK_MAKE_DRAWING || join(sourceDir, 'build', 'default', 'tests', 'make_large_drawing');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Where to click for a pick: an object drawn in detail, or a point of the
// coarse picture (which the host's index resolves), a different one each time.
async function pickPoint(page, i, cx, cy) {
  const hits = page.locator('.ent .ent-hit');
  const n = await hits.count();
  if (n) {
    const b = await hits.nth(i % n).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  }
  for (let k = 0; k < 50; k++) {
    const p = { x: cx + ((i * 37 + k * 11) % 200) - 100, y: cy + ((i * 23 + k * 17) % 120) - 60 };
    const found = await page.evaluate(async ({ x, y }) => {
      const svg = document.getElementById('drawing');
      const r = svg.getBoundingClientRect();
      const m = svg.querySelector('.drawing-root').transform.baseVal.consolidate().matrix;
      const token = new URLSearchParams(location.search).get('token');
      const q = new URLSearchParams({ x: (x - r.left - m.e) / m.a, y: -(y - r.top - m.f) / m.a, r: 4 / m.a });
      const answer = await (await fetch(`/api/hit?${q}`, { headers: { 'X-Zk-Token': token } })).json();
      return !!answer.object;
    }, p);
    if (found) return p;
  }
  throw new Error('no object found to pick');
}

// Until the drawing's view has arrived and a frame has been drawn since;
// resolves to the page's clock then.
async function settled(page) {
  await page.waitForFunction(() => {
    const svg = document.getElementById('drawing');
    return svg.dataset.mode && svg.getAttribute('aria-busy') !== 'true';
  }, null, { polling: 'raf', timeout: 120000 });
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now())))));
}

// An act's time on the page's clock: from the first input event of the
// given types that the page receives to the frame after it has settled
// (so the driver's own round trips do not count).
async function timed(page, types, act) {
  await page.evaluate((names) => {
    window.actStart = null;
    for (const name of names) addEventListener(name, () => { window.actStart ??= performance.now(); }, { capture: true, once: true });
  }, types);
  await act();
  const end = await settled(page);
  const start = await page.evaluate(() => window.actStart);
  if (start === null) throw new Error(`no ${types.join('/')} event reached the page`);
  return end - start;
}

async function measure(browser, drawing) {
  const host = await startHost({ drawing });
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  try {
    const figures = {};
    await page.goto(host.url);
    figures.show = await settled(page);  // from the start of navigation
    figures.mode = await page.locator('#drawing').getAttribute('data-mode');
    const box = await page.locator('#drawing').boundingBox();
    const cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const win = page.locator('.window[data-interface="AnnotationScaling"]');
    const open = [], close = [], pick = [], zoom = [], pan = [];
    for (let i = 0; i < REPEAT; i++) {
      await page.click('#command');
      await page.keyboard.type('ScaleListEdit');
      open.push(await timed(page, ['keydown'], async () => {
        await page.keyboard.press('Enter');
        await win.waitFor({ state: 'visible' });
      }));
      close.push(await timed(page, ['keydown'], async () => {
        await page.keyboard.press('Escape');
        await win.waitFor({ state: 'detached' });
      }));
      // A pick: a click on an object selects it; done when the host has
      // taken it and the page shows it.
      const at = await pickPoint(page, i, cx, cy);
      pick.push(await timed(page, ['pointerdown'], async () => {
        const answered = page.waitForResponse((r) => r.url().includes('/api/event'), { timeout: 10000 });
        await page.mouse.click(at.x, at.y);
        await answered;
      }));
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('.ent.is-selected'));
      await page.waitForTimeout(100);
      await page.mouse.move(cx, cy);
      zoom.push(await timed(page, ['wheel'], () => page.mouse.wheel(0, i % 2 ? 400 : -400)));
      pan.push(await timed(page, ['pointerdown'], async () => {
        await page.mouse.down({ button: 'middle' });
        await page.mouse.move(cx + 300, cy + 200);
        await page.mouse.up({ button: 'middle' });
      }));
      await page.keyboard.press('0');  // back to the whole drawing
      await settled(page);
    }
    // Zooming in until the objects themselves show: the step that draws them.
    const detail = [];
    for (let i = 0; i < REPEAT; i++) {
      await page.mouse.move(cx + (i - 2) * 40, cy);
      for (let step = 0; step < 40; step++) {
        const wasDetail = (await page.locator('#drawing').getAttribute('data-mode')) === 'detail';
        const ms = await timed(page, ['wheel'], () => page.mouse.wheel(0, -400));
        if (!wasDetail && (await page.locator('#drawing').getAttribute('data-mode')) === 'detail') {
          detail.push(ms);
          figures.detailObjects = await page.locator('#drawing').getAttribute('data-objects');
          break;
        }
        if (wasDetail) {
          detail.push(ms);
          break;
        }
      }
      await page.keyboard.press('0');
      await settled(page);
    }
    figures.detail = median(detail);
    // Changing the current scale at the whole drawing: between the first two
    // scales of the list, back and forth; done when the page has redrawn.
    const picker = page.locator('#status-currentscale');
    const names = await picker.locator('option').allTextContents();
    const scale = [];
    for (let i = 0; i < REPEAT; i++) {
      const name = names[(i + 1) % Math.min(2, names.length)];
      scale.push(await timed(page, ['change'], async () => {
        const revision = await page.evaluate(() => document.getElementById('drawing').dataset.revision);
        await picker.selectOption(name);
        await page.waitForFunction((r) => document.getElementById('drawing').dataset.revision !== r, revision,
          { polling: 'raf', timeout: 60000 });
      }));
    }
    figures.scale = median(scale);
    Object.assign(figures, { open: median(open), close: median(close), pick: median(pick), zoom: median(zoom), pan: median(pan) });
    return figures;
  } finally {
    await context.close();
    await host.stop();
    host.cleanup();
  }
}

const goals = (n) => (n <= 100000 ? { show: 1000, act: 100 } : { show: 3000, act: 200 });

const browser = await launchBrowser();
const dir = mkdtempSync(join(tmpdir(), 'zk-page-bench-'));
try {
  const floor = await measure(browser, exampleDrawing);
  const format = (v) => (typeof v === 'number' ? v.toFixed(1).padStart(8) : String(v).padStart(8));
  console.log(`${'objects'.padStart(9)} ${'mode'.padStart(8)} ${['show', 'open', 'close', 'pick', 'zoom', 'pan', 'detail', 'scale'].map((k) => k.padStart(8)).join(' ')}   (ms; ratio to the floor below each)`);
  console.log(`${'floor'.padStart(9)} ${format(floor.mode)} ${['show', 'open', 'close', 'pick', 'zoom', 'pan', 'detail', 'scale'].map((k) => format(floor[k])).join(' ')}`);
  for (const n of sizes.length ? sizes : [10000, 100000, 1000000]) {
    const file = join(dir, `large-${n}.zkd`);
    execFileSync(generator, [String(n), file]);
    const f = await measure(browser, file);
    const g = goals(n);
    const keys = ['show', 'open', 'close', 'pick', 'zoom', 'pan', 'detail', 'scale'];
    console.log(`${String(n).padStart(9)} ${format(f.mode)} ${keys.map((k) => format(f[k])).join(' ')}   (${f.detailObjects} objects drawn in detail)`);
    console.log(`${'ratio'.padStart(9)} ${''.padStart(8)} ${keys.map((k) => format(f[k] / floor[k])).join(' ')}`);
    const missed = keys.filter((k) => f[k] > (k === 'show' ? g.show : g.act));
    console.log(`${''.padStart(9)} goal: show < ${g.show} ms, acts < ${g.act} ms: ${missed.length ? `missed ${missed.join(', ')}` : 'met'}`);
    rmSync(file, { force: true });
  }
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
