// The local server's guards, seen from outside: token, Host, Origin,
// static paths and malformed or out-of-turn events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startHost, withHost, api } from './harness.mjs';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host.stop(); host.cleanup(); });

// A raw request, so that Host and the path go out exactly as written.
function raw(request) {
  return new Promise((resolve, reject) => {
    const s = net.connect(host.port, '127.0.0.1', () => s.write(request));
    let data = '';
    s.on('data', (d) => { data += d; });
    s.on('end', () => resolve(data));
    s.on('error', reject);
  });
}
const statusOf = (response) => Number(response.split(' ')[1]);

test('serves only to 127.0.0.1 and prints the address with a token', () => {
  assert.match(host.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/);
});

test('every request needs the token', async () => {
  const cases = [
    ['/', 403], ['/style.css', 403], ['/api/state', 403],
    [`/?token=${host.token}`, 200], [`/style.css?token=${host.token}`, 200],
    [`/?token=${host.token.replace(/.$/, (c) => (c === '0' ? '1' : '0'))}`, 403],
  ];
  for (const [path, status] of cases) {
    const r = await raw(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nConnection: close\r\n\r\n`);
    assert.equal(statusOf(r), status, path);
  }
  const r = await api(host, '/api/state');
  assert.equal(r.status, 200);
});

test('the Host header must name the loopback address and the port', async () => {
  for (const [h, status] of [[`127.0.0.1:${host.port}`, 200], [`localhost:${host.port}`, 200],
    [`evil.example:${host.port}`, 421], ['127.0.0.1', 421], [`127.0.0.1:${host.port + 1}`, 421]]) {
    const r = await raw(`GET /api/state HTTP/1.1\r\nHost: ${h}\r\nX-Zk-Token: ${host.token}\r\nConnection: close\r\n\r\n`);
    assert.equal(statusOf(r), status, h);
  }
});

test('changes only from the page\'s own origin', async () => {
  const event = JSON.stringify({ command: 'NoSuchCommand' });
  for (const [origin, status] of [[undefined, 403], ['http://evil.example', 403], [`http://127.0.0.1:${host.port + 1}`, 403],
    ['null', 403], [`http://127.0.0.1:${host.port}`, 409]]) {
    const headers = { 'X-Zk-Token': host.token, 'Content-Type': 'application/json' };
    if (origin) headers.Origin = origin;
    const r = await fetch(`http://127.0.0.1:${host.port}/api/event`, { method: 'POST', headers, body: event });
    assert.equal(r.status, status, String(origin));
  }
  // A cookie alone never acts.
  const page = await fetch(host.url);
  const cookie = page.headers.get('set-cookie').split(';')[0];
  const r = await fetch(`http://127.0.0.1:${host.port}/api/event`, {
    method: 'POST', body: event,
    headers: { Cookie: cookie, 'Content-Type': 'application/json', Origin: `http://127.0.0.1:${host.port}` },
  });
  assert.equal(r.status, 403);
});

test('static files only from the page\'s folder', async () => {
  for (const path of ['/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/js/../../CMakeLists.txt', '/.hidden',
    '//etc/passwd', '/js/%2e%2e/index.html', '/index.html%00.png', '/%5c..%5cindex.html']) {
    const r = await raw(`GET ${path}?token=${host.token} HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nConnection: close\r\n\r\n`);
    assert.ok([400, 404].includes(statusOf(r)), `${path}: ${r.split('\r\n')[0]}`);
    assert.ok(!r.includes('root:'), path);
  }
});

test('malformed and out-of-turn events are refused with a message and change nothing', async () => {
  const before = (await api(host, '/api/state')).json;
  const cases = [
    ['{not json', 400, /malformed/],
    [`{"ok": ${'['.repeat(300)}${']'.repeat(300)}}`, 400, /nest deeper than 256 levels/],
    ['[1,2]', 400, /JSON object/],
    ['{}', 400, /JSON object/],
    [{ nonsense: 1 }, 409, /not an event/],
    [{ expect: {} }, 409, /not an event/],
    [{ ok: true, cancel: true }, 409, /one thing/],
    [{ command: 'NoSuchCommand' }, 409, /Unknown command/],
    [{ command: 42 }, 409, /command/],
    [{ ok: true }, 409, /./],
    [{ select: [0] }, 409, /./],
  ];
  for (const [body, status, message] of cases) {
    const r = await api(host, '/api/event', { method: 'POST', body });
    assert.equal(r.status, status, JSON.stringify(body));
    assert.match(r.json.error, message, JSON.stringify(body));
  }
  const wrongType = await fetch(`http://127.0.0.1:${host.port}/api/event`, {
    method: 'POST', body: '{"ok":true}',
    headers: { 'X-Zk-Token': host.token, 'Content-Type': 'text/plain', Origin: `http://127.0.0.1:${host.port}` },
  });
  assert.equal(wrongType.status, 415);
  const after = (await api(host, '/api/state')).json;
  assert.deepEqual(after.state.drawing, before.state.drawing);
  assert.deepEqual(after.state.ui, before.state.ui);
});

test('acts for a modal that is no longer on top, and commands while a dialog is open, are refused', async () => {
  const post = (body) => api(host, '/api/event', { method: 'POST', body });
  assert.equal((await post({ command: 'ScaleListEdit' })).status, 200);
  const opened = (await api(host, '/api/state')).json.state.ui;
  assert.equal(opened.depth, 1);
  // The menu opens on top of the window; an act still meant for the window is out of turn.
  assert.equal((await post({ click: 'segments', segment: 2, target: { depth: 1, kind: 'window' } })).status, 200);
  const cases = [
    [{ ok: true, target: { depth: 1, kind: 'window' } }, /out of turn/],
    [{ menu: 0, target: { depth: 2, kind: 'alert' } }, /out of turn/],
    [{ menu: 0, target: 'menu' }, /target/],
    [{ command: 'DefaultScaleList' }, /out of turn/],
    [{ save: true }, /out of turn/],
    [{ menu: 7, target: { depth: 2, kind: 'menu' } }, /./],
  ];
  const before = (await api(host, '/api/state')).json.state;
  for (const [body, message] of cases) {
    const r = await post(body);
    assert.equal(r.status, 409, JSON.stringify(body));
    assert.match(r.json.error, message, JSON.stringify(body));
  }
  assert.deepEqual((await api(host, '/api/state')).json.state.ui, before.ui);
  assert.equal((await post({ menu: null, target: { depth: 2, kind: 'menu' } })).status, 200);
  assert.equal((await post({ cancel: true, target: { depth: 1, kind: 'window' } })).status, 200);
  assert.equal((await api(host, '/api/state')).json.state.ui.depth, 0);
});

test('Ctrl+C stops the server and it answers no more', async () => {
  await withHost(async (other) => {
    const r = await other.stop('SIGINT');
    assert.equal(r.code, 0, other.output());
    assert.match(other.output(), /as last saved/);
  });
});
