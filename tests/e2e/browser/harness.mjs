// Shared pieces of the browser tests: a zkhost serve of its own for each
// test (on a copy of a drawing, always stopped afterwards) and Debian's
// Chromium driven by Playwright.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, cpSync, rmSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename, dirname, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { withParts } from '../../../host/web/js/state_parts.js';

export const sourceDir = process.env.ZK_SOURCE_DIR || join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const zkhostPath = process.env.ZKHOST || join(sourceDir, 'build', 'default', 'bin', 'zkhost');
export const exampleDrawing = join(sourceDir, 'examples', 'floorplan.zkd');

const running = new Set();
// Servers die with the tests, also when the run is cut short.
function stopAll() {
  for (const p of running) p.kill('SIGKILL');
}
process.on('exit', stopAll);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    stopAll();
    process.exit(130);
  });
}

// The Chromium on PATH (Debian's /usr/bin/chromium); no browser is downloaded.
export function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  throw new Error('Chromium is not on PATH (scripts/setup.sh installs it)');
}

// Headless Chromium hides scrollbars (they take no room); { scrollbars: true }
// shows them as a user's browser does.
export async function launchBrowser({ scrollbars = false } = {}) {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
    ...(scrollbars ? { ignoreDefaultArgs: ['--hide-scrollbars'] } : {}),
  });
}

// Starts zkhost serve on a copy of the drawing; resolves when it printed its address.
// { copy: false } serves the drawing where it is.
export async function startHost({ drawing = exampleDrawing, settings = true, args = [], env = {}, copy: copied = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'zk-browser-'));
  const copy = copied ? join(dir, basename(drawing)) : drawing;
  if (!copied) { /* served in place */ } else if (existsSync(drawing)) copyFileSync(drawing, copy);
  else writeFileSync(copy, '{}\n');
  const settingsFile = settings ? join(dir, 'settings.json') : null;
  const argv = ['serve', copy, ...(settingsFile ? ['--settings', settingsFile] : []), ...args];
  const proc = spawn(zkhostPath, argv, {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: '', LC_MESSAGES: '', ...env },
  });
  running.add(proc);
  let output = '';
  proc.stdout.on('data', (d) => { output += d; });
  proc.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => {
    running.delete(proc);
    resolve({ code, signal });
  }));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`zkhost serve printed no address:\n${output}`)), 15000);
    const look = () => {
      const m = output.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    };
    proc.stdout.on('data', look);
    exited.then(() => reject(new Error(`zkhost serve ended early:\n${output}`)));
  });
  const parsed = new URL(url);
  const host = {
    url, dir, drawing: copy, settings: settingsFile, proc, exited,
    port: Number(parsed.port), token: parsed.searchParams.get('token'),
    output: () => output,
    readDrawing: () => JSON.parse(readFileSync(copy, 'utf8')),
    drawingText: () => readFileSync(copy, 'utf8'),
    // Ctrl+C, then the answer; SIGKILL if it does not stop in time. With
    // unsaved changes the host asks first: the second Ctrl+C confirms.
    async stop(signal = 'SIGINT') {
      const asked = () => (output.match(/unsaved changes\. Press Ctrl\+C again/g) || []).length;
      const before = asked();
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      const t = setTimeout(() => proc.kill('SIGKILL'), 8000);
      if (signal === 'SIGINT') {
        const again = setInterval(() => {
          if (asked() > before && proc.exitCode === null && proc.signalCode === null) {
            clearInterval(again);
            proc.kill('SIGINT');
          }
        }, 20);
        exited.then(() => clearInterval(again));
      }
      const r = await exited;
      clearTimeout(t);
      return r;
    },
    cleanup() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return host;
}

// Runs a test's body on a host of its own (startHost's options), then stops
// the host and removes its folder, also when the body fails.
export async function withHost(options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  const host = await startHost(options);
  try {
    return await body(host);
  } finally {
    await host.stop();
    host.cleanup();
  }
}

// A page on a host, with the page's own errors collected (a test fails on them).
export async function openPage(browser, host, { width = 1280, height = 820 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(host.url);
  await page.waitForSelector('#status-drawing:not(:empty)');
  return { page, context, errors };
}

// Runs a command from the command line, as a user types it.
export async function runCommand(page, name) {
  await page.click('#command');
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
}

export async function api(host, path, { method = 'GET', body, headers = {} } = {}) {
  const res = await fetch(`http://127.0.0.1:${host.port}${path}`, {
    method,
    headers: { 'X-Zk-Token': host.token, ...(body !== undefined ? { 'Content-Type': 'application/json', Origin: `http://127.0.0.1:${host.port}` } : {}), ...headers },
    body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
  });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: res.status, text, json };
}

// The host's published state (what the page draws from), with each table's
// rows in place as the page puts them.
export async function hostState(host) {
  return withParts((await api(host, '/api/state')).json.state);
}

export function topModal(state) {
  const stack = (state.ui && state.ui.stack) || [];
  return stack[stack.length - 1] || null;
}

// Waits until the host's state satisfies the check; fails with the last state.
export async function waitForState(host, check, what = 'the expected state', ms = 8000) {
  const end = Date.now() + ms;
  let state;
  while (Date.now() < end) {
    state = await hostState(host);
    if (check(state)) return state;
    await new Promise((r) => setTimeout(r, 40));
  }
  throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(state && state.ui)}`);
}

// A dialog window of the page by its interface file, and its table's cells.
export function dialog(page, name) {
  return page.locator(`.window[data-interface="${name}"]`);
}

export function cell(win, row, column) {
  return win.locator(`.grid-row[data-row="${row}"] [data-column="${column}"]`);
}

// The texts of one column of a dialog's table, as the page shows them.
export async function columnTexts(win, column = 0) {
  return win.locator(`.grid-row [data-column="${column}"]`).allTextContents();
}

// Drags a table row with the mouse to a point given as a fraction of another
// row's height (0: its top edge, 0.5: its middle); checks nothing itself.
export async function dragRow(page, win, from, onto, fraction, { whileOver } = {}) {
  const a = await cell(win, from, 0).boundingBox();
  const b = await cell(win, onto, 0).boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2 + 8, { steps: 3 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height * fraction, { steps: 6 });
  if (whileOver) await whileOver();
  await page.mouse.up();
}

// Waits until the page shows what the check wants (the page follows the
// host's state a moment after an act); fails with what it shows.
export async function until(what, read, check, ms = 8000) {
  const end = Date.now() + ms;
  let value;
  while (Date.now() < end) {
    value = await read();
    if (check(value)) return value;
    await new Promise((r) => setTimeout(r, 40));
  }
  throw new Error(`timed out waiting for ${what}; the page shows ${JSON.stringify(value)}`);
}

// Opens the drawing's scale-list editor by the command given (a local name
// too) and adds a row with the mouse: resolves once its name is in editing.
export async function editorWithNewRow(page, command = 'ScaleListEdit') {
  await runCommand(page, command);
  const win = dialog(page, 'AnnotationScaling');
  await win.waitFor();
  await win.locator('.segment[data-segment="0"]').click();
  await until('the new row in editing', () => page.evaluate(() => document.activeElement.className), (c) => c.includes('cell-input'));
  return win;
}

// The audit page of a copy of the example project against its standard
// (zkhost audit --html), in a folder of its own; with { drawings }, more
// drawings (name: text) in the copy first.
export function writeAuditPage({ drawings = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'zk-audit-'));
  cpSync(join(sourceDir, 'examples', 'batch', 'project'), join(dir, 'project'), { recursive: true });
  for (const [name, text] of Object.entries(drawings)) writeFileSync(join(dir, 'project', name), text);
  const file = join(dir, 'audit.html');
  const run = spawnSync(zkhostPath, ['audit', 'project', '--recursive', '--standard',
    join(sourceDir, 'examples', 'batch', 'office-standard.json'), '--html', file], {
    cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', XDG_CONFIG_HOME: join(dir, 'config') },
  });
  if (!existsSync(file)) throw new Error(`zkhost audit wrote no page (status ${run.status}):\n${run.stdout}${run.stderr}`);
  return { dir, file, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}
