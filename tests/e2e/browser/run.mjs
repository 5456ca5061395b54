// Runs the browser tests with node --test (CTest calls this). Skips cleanly
// when ZK_SKIP_BROWSER_TESTS=1; stops the tests, and so their servers, when
// it is stopped itself.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (process.env.ZK_SKIP_BROWSER_TESTS === '1') {
  console.log('browser tests skipped (ZK_SKIP_BROWSER_TESTS=1)');
  process.exit(0);
}
if (!existsSync(join(here, 'node_modules', 'playwright-core'))) {
  console.error('browser tests: playwright-core is not installed; run scripts/setup.sh (npm install in tests/e2e/browser)');
  process.exit(1);
}
const only = process.argv.slice(2);
const files = readdirSync(here).filter((f) => f.endsWith('.test.mjs') && (!only.length || only.some((o) => f.includes(o)))).sort();
const child = spawn(process.execPath, ['--test', '--test-concurrency=2', '--test-timeout=90000', ...files], {
  cwd: here,
  stdio: 'inherit',
});
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => child.kill(sig));
child.on('exit', (code, signal) => process.exit(code ?? (signal ? 1 : 0)));
