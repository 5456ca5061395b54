// Dragging in the drawing: a left drag selects by window (left to right:
// objects wholly inside) or crossing (right to left: objects it touches),
// and at a selection prompt picks the same way (Shift takes out); the middle
// button or Space with the left one pans; the annotative badge keeps its
// size on screen when zooming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, withHost, launchBrowser, openPage, runCommand, api, waitForState, until, dialog, columnTexts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The view's transform (drawing to screen, y up) and the canvas's corner.
async function viewOf(page) {
  return page.evaluate(() => {
    const m = /translate\(([-\d.e]+) ([-\d.e]+)\) scale\(([-\d.e]+)\)/.exec(document.querySelector('.drawing-root').getAttribute('transform'));
    const r = document.querySelector('.drawing').getBoundingClientRect();
    return { tx: +m[1], ty: +m[2], k: +m[3], left: r.left, top: r.top };
  });
}
const toScreen = (v, x, y) => ({ x: v.left + v.tx + v.k * x, y: v.top + v.ty - v.k * y });

async function drag(page, from, to, button = 'left') {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down({ button });
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up({ button });
}

const inside = (b, w) => b[0] >= w[0] && b[2] <= w[2] && b[1] >= w[1] && b[3] <= w[3];
const meets = (b, w) => b[0] <= w[2] && w[0] <= b[2] && b[1] <= w[3] && w[1] <= b[3];

// The host's box of every object, and two boxes drawn about 101: a window a
// little larger than it and a crossing over its left half, with the objects
// each takes by the host's boxes.
async function aroundObject(host) {
  const view = (await api(host, '/api/view?x0=-1e9&y0=-1e9&x1=1e9&y1=1e9&px=0.001')).json;
  assert.equal(view.mode, 'detail');
  const boxes = new Map(view.objects.map((o) => [o.handle, o.box]));
  const select = (box, test) => [...boxes].filter(([, b]) => test(b, box)).map(([h]) => h).sort();
  const [x0, y0, x1, y1] = boxes.get('101');
  const pad = (x1 - x0) * 0.05;
  const win = [x0 - pad, y0 - pad, x1 + pad, y1 + pad];
  const cross = [x0 - pad, (y0 + y1) / 2, (x0 + x1) / 2, y1 + pad];
  const around = { boxes, box: boxes.get('101'), win, cross, inWindow: select(win, inside), crossed: select(cross, meets) };
  assert.ok(around.inWindow.includes('101'));
  assert.ok(around.crossed.includes('101') && !select(cross, inside).includes('101'), 'the crossing only touches 101');
  return around;
}

// Drags a window (left to right) or a crossing (right to left) over a box of the drawing.
const dragWindow = (page, v, w) => drag(page, toScreen(v, w[0], w[3]), toScreen(v, w[2], w[1]));
const dragCrossing = (page, v, w) => drag(page, toScreen(v, w[2], w[1]), toScreen(v, w[0], w[3]));

test('window and crossing select through the host, middle and Space drags pan, badges keep their size', async () => {
  const host = await startHost();
  try {
    const { page, errors } = await openPage(browser, host);
    const { box: [x0, y0, x1, y1], win, cross, inWindow: want, crossed: touched } = await aroundObject(host);
    const implied = (s) => [...(s.drawing.implied || [])].sort();

    // Window: left to right around 101's box takes what lies wholly inside.
    let v = await viewOf(page);
    await dragWindow(page, v, win);
    await waitForState(host, (s) => JSON.stringify(implied(s)) === JSON.stringify(want), 'the window selection');

    // Crossing: right to left over the left half of 101 takes all it touches,
    // though 101 is not inside.
    await dragCrossing(page, v, cross);
    await waitForState(host, (s) => JSON.stringify(implied(s)) === JSON.stringify(touched), 'the crossing selection');

    // Middle drag and Space drag move the view, and select nothing.
    const badge = page.locator('.ent[data-handle="101"] .anno-badge');
    const size = async () => (await badge.boundingBox()).width;
    const before = await size();
    const centre = toScreen(v, (x0 + x1) / 2, (y0 + y1) / 2);
    await drag(page, centre, { x: centre.x + 60, y: centre.y + 30 }, 'middle');
    let moved = await viewOf(page);
    assert.ok(Math.abs(moved.tx - v.tx - 60) < 1 && Math.abs(moved.ty - v.ty - 30) < 1, 'middle drag pans');
    v = moved;
    await page.mouse.move(centre.x, centre.y);
    await page.keyboard.down(' ');
    await drag(page, centre, { x: centre.x - 40, y: centre.y + 20 });
    await page.keyboard.up(' ');
    moved = await viewOf(page);
    assert.ok(Math.abs(moved.tx - v.tx + 40) < 1 && Math.abs(moved.ty - v.ty - 20) < 1, 'Space drag pans');
    assert.deepEqual(implied(await waitForState(host, () => true)), touched, 'panning selects nothing');

    // Zooming in: the drawing grows, the badge does not.
    await page.mouse.wheel(0, -400);
    await until('the zoom', () => viewOf(page), (z) => z.k > v.k * 1.5);
    assert.ok(Math.abs(await size() - before) < 0.5, 'the badge keeps its size');
    assert.deepEqual(errors, []);
  } finally {
    await host.stop();
    host.cleanup();
  }
});

test('at the selection prompt a window and a crossing pick, Shift takes out, and the picks reach the command', async () => {
  await withHost(async (host) => {
    const { page, errors } = await openPage(browser, host);
    const { boxes, cross, crossed } = await aroundObject(host);
    // A window over the two room names 101 and 102.
    const [a, b] = [boxes.get('101'), boxes.get('102')];
    const pad = (a[2] - a[0]) * 0.05;
    const both = [Math.min(a[0], b[0]) - pad, Math.min(a[1], b[1]) - pad, Math.max(a[2], b[2]) + pad, Math.max(a[3], b[3]) + pad];
    const inBoth = [...boxes].filter(([, box]) => inside(box, both)).map(([h]) => h).sort();
    assert.ok(inBoth.includes('101') && inBoth.includes('102'));
    const picked = () => page.locator('.ent.is-picked').evaluateAll((n) => n.map((g) => g.dataset.handle).sort());
    await runCommand(page, 'ObjectScale');
    await page.locator('#prompt-banner').waitFor();
    const v = await viewOf(page);

    const rest = inBoth.filter((h) => !crossed.includes(h));
    for (const [what, box, want, key] of [
      ['a crossing', () => dragCrossing(page, v, cross), crossed],
      ['a window', () => dragWindow(page, v, both), [...new Set([...crossed, ...inBoth])].sort()],
      ['a Shift crossing', () => dragCrossing(page, v, cross), rest, 'Shift'],
    ]) {
      if (key) await page.keyboard.down(key);
      await box();
      if (key) await page.keyboard.up(key);
      await until(`the picks after ${what}`, picked, (h) => JSON.stringify(h) === JSON.stringify(want));
      assert.equal(await page.locator('#prompt-count').textContent(), `${want.length} picked`);
    }

    // Enter: the dialog lists the scales of what is left picked.
    await page.keyboard.press('Enter');
    const win = dialog(page, 'ObjectScale');
    await win.waitFor();
    const file = host.readDrawing();
    const names = new Map(file.scales.map((s) => [s.handle, s.name]));
    const scales = new Set(file.entities.filter((e) => rest.includes(e.handle)).flatMap((e) => e.scales || []));
    assert.deepEqual((await columnTexts(win)).sort(), [...scales].map((h) => names.get(h)).sort());
    assert.deepEqual(errors, []);
  });
});
