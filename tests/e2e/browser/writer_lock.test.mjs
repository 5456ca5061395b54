// The page and other programs on one drawing: serve holds the writer lock
// (a run --save is refused), a Save over a file another program changed asks
// whether to save under another name or reload, and a drawing in a read-only
// folder is open read-only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync, copyFileSync, rmSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withHost, launchBrowser, openPage, runCommand, hostState, until, zkhostPath, exampleDrawing } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const consoleLines = (page) => page.locator('#console .console-line').allTextContents();
const toastText = async (page) => (await page.locator('.toast').allTextContents()).join(' ');

// zkhost run --save on the host's drawing with one setvar step.
function runSave(host, name, value) {
  const script = join(host.dir, `${name}.jsonl`);
  writeFileSync(script, `${JSON.stringify({ setvar: name, value })}\n`);
  return spawnSync(zkhostPath, ['run', host.drawing, '--script', script, '--save', '--settings', join(host.dir, 'run-settings.json')],
    { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: '' } });
}

// Another program (one that ignores writer locks) rewrites the drawing.
function changeOnDisk(host) {
  const d = host.readDrawing();
  d.variables.ANNOALLVISIBLE = 1;
  writeFileSync(host.drawing, `${JSON.stringify(d, null, 2)}\n`);
}

test('while serve holds the drawing, run --save is refused naming the holder and the file keeps the page\'s save', async () => {
  await withHost(async (host) => {
    const { page } = await openPage(browser, host);
    const lock = JSON.parse(readFileSync(join(host.dir, '.floorplan.zkd.lock'), 'utf8'));
    assert.equal(lock.command, 'zkhost serve');
    assert.equal(lock.pid, host.proc.pid);
    const r = runSave(host, 'ANNOALLVISIBLE', 1);
    assert.equal(r.status, 1, r.stderr);
    assert.match(r.stderr, new RegExp(`floorplan\\.zkd is open for writing by zkhost serve of \\S+ on \\S+ since \\d\\d:\\d\\d \\(process ${host.proc.pid}\\)`));
    assert.match(r.stderr, /nothing was saved/);
    await runCommand(page, 'MEASUREMENT 0');
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();
    assert.equal(host.readDrawing().variables.MEASUREMENT, 0);
    assert.equal(host.readDrawing().variables.ANNOALLVISIBLE, 0, 'the refused run changed nothing');
  });
});

test('a Save over a file changed on disk is refused and asks: save under another name', async () => {
  await withHost(async (host) => {
    const { page } = await openPage(browser, host);
    await runCommand(page, 'MEASUREMENT 0');
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
    changeOnDisk(host);
    const onDisk = host.drawingText();
    await page.click('#save');
    await page.locator('#changed').waitFor();
    assert.match(await page.locator('#changed-text').textContent(), /floorplan\.zkd changed on disk since it was read; not saved/);
    assert.equal(host.drawingText(), onDisk, 'nothing was written');
    assert.equal(await page.locator('#status-modified').textContent(), 'Unsaved changes', 'the work stays open');
    await until('the refusal on the command line', () => consoleLines(page), (l) => l.some((x) => /changed on disk/.test(x)));

    // A name that is a path is refused; a plain one is saved and locked, and the session goes on with it.
    await page.fill('#changed-name', '../elsewhere.zkd');
    await page.click('#changed-save-as');
    await until('the refusal', () => toastText(page), (x) => /same folder/.test(x));
    assert.equal(await page.locator('#changed').isHidden(), false);
    await page.fill('#changed-name', 'mine');
    await page.click('#changed-save-as');
    await page.locator('#changed').waitFor({ state: 'hidden' });
    const mine = JSON.parse(readFileSync(join(host.dir, 'mine.zkd'), 'utf8'));
    assert.equal(mine.variables.MEASUREMENT, 0);
    assert.equal(host.drawingText(), onDisk, 'the other program\'s file is kept');
    assert.equal(existsSync(join(host.dir, '.mine.zkd.lock')), true);
    assert.equal(existsSync(join(host.dir, '.floorplan.zkd.lock')), false, 'the old drawing is no longer held');
    const state = await hostState(host);
    assert.equal(state.drawing.name, 'mine.zkd');
    assert.equal(state.drawing.modified, false);
  });
});

test('a Save over a file changed on disk, answered by reloading from disk: the page shows the file', async () => {
  await withHost(async (host) => {
    const { page } = await openPage(browser, host);
    await runCommand(page, 'MEASUREMENT 0');
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
    changeOnDisk(host);
    await page.click('#save');
    await page.locator('#changed').waitFor();
    // Cancel keeps the work open; asking again gives the question again.
    await page.click('#changed-cancel');
    await page.locator('#changed').waitFor({ state: 'hidden' });
    await page.click('#save');
    await page.locator('#changed').waitFor();
    await page.click('#changed-reload');
    await page.locator('#changed').waitFor({ state: 'hidden' });
    await until('the file\'s values', () => page.locator('#status-annoallvisible').textContent(), (t) => /ANNOALLVISIBLE\s*1/.test(t));
    assert.match(await page.locator('#status-measurement').textContent(), /MEASUREMENT\s*1/);
    assert.equal(await page.locator('#status-modified').textContent(), 'Saved');
    // The reloaded drawing saves again (its identity is the new file's).
    await runCommand(page, 'MEASUREMENT 0');
    await page.locator('#status-modified', { hasText: 'Unsaved changes' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.locator('#status-modified', { hasText: /^Saved$/ }).waitFor();
    assert.deepEqual(host.readDrawing().variables, { ...host.readDrawing().variables, MEASUREMENT: 0, ANNOALLVISIBLE: 1 });
  });
});

// A read-only folder (root ignores folder modes: a read-only bind mount),
// where the test may make one.
test('a drawing in a read-only folder is open read-only and Save says why', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zk-ro-'));
  const folder = join(dir, 'ro');
  mkdirSync(folder);
  copyFileSync(exampleDrawing, join(folder, 'floorplan.zkd'));
  const mount = (...args) => spawnSync('mount', args, { encoding: 'utf8' });
  if (mount('--bind', folder, folder).status !== 0) {
    rmSync(dir, { recursive: true, force: true });
    t.skip('no bind mount may be made here');
    return;
  }
  try {
    if (mount('-o', 'remount,ro,bind', folder).status !== 0) {
      t.skip('no read-only bind mount may be made here');
      return;
    }
    await withHost({ drawing: join(folder, 'floorplan.zkd'), copy: false }, async (host) => {
      assert.match(host.output(), /floorplan\.zkd is open read-only: cannot make the lock file .*Read-only file system/);
      const { page } = await openPage(browser, host);
      assert.equal(await page.locator('#status-modified').textContent(), 'Read-only');
      await runCommand(page, 'MEASUREMENT 0');
      await page.click('#save');
      await until('the refusal', () => toastText(page), (x) => /not saved: .*open read-only: cannot make the lock file/.test(x));
    });
  } finally {
    spawnSync('umount', [folder]);
    rmSync(dir, { recursive: true, force: true });
  }
});
