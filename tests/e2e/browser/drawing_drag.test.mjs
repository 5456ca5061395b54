// Dragging in the drawing: a left drag selects by window (left to right:
// objects wholly inside) or crossing (right to left: objects it touches);
// the middle button or Space with the left one pans; the annotative badge
// keeps its size on screen when zooming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, launchBrowser, openPage, api, waitForState, until } from './harness.mjs';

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

test('window and crossing select through the host, middle and Space drags pan, badges keep their size', async () => {
  const host = await startHost();
  try {
    const { page, errors } = await openPage(browser, host);
    const view = (await api(host, '/api/view?x0=-1e9&y0=-1e9&x1=1e9&y1=1e9&px=0.001')).json;
    assert.equal(view.mode, 'detail');
    const boxes = new Map(view.objects.map((o) => [o.handle, o.box]));
    const [x0, y0, x1, y1] = boxes.get('101');
    const inside = (b, w) => b[0] >= w[0] && b[2] <= w[2] && b[1] >= w[1] && b[3] <= w[3];
    const meets = (b, w) => b[0] <= w[2] && w[0] <= b[2] && b[1] <= w[3] && w[1] <= b[3];
    const select = (box, test) => [...boxes].filter(([, b]) => test(b, box)).map(([h]) => h).sort();
    const implied = (s) => [...(s.drawing.implied || [])].sort();

    // Window: left to right around 101's box takes what lies wholly inside.
    const pad = (x1 - x0) * 0.05;
    const win = [x0 - pad, y0 - pad, x1 + pad, y1 + pad];
    const want = select(win, inside);
    assert.ok(want.includes('101'));
    let v = await viewOf(page);
    await drag(page, toScreen(v, win[0], win[3]), toScreen(v, win[2], win[1]));
    await waitForState(host, (s) => JSON.stringify(implied(s)) === JSON.stringify(want), 'the window selection');

    // Crossing: right to left over the left half of 101 takes all it touches,
    // though 101 is not inside.
    const cross = [x0 - pad, (y0 + y1) / 2, (x0 + x1) / 2, y1 + pad];
    const touched = select(cross, meets);
    assert.ok(touched.includes('101') && !select(cross, inside).includes('101'));
    await drag(page, toScreen(v, cross[2], cross[1]), toScreen(v, cross[0], cross[3]));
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
