// Starting and stopping the service process, its command line and seed file.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTestService, connectTestService, SERVER_PATH } from '../client.mjs';
import { callJson, within } from './helpers.mjs';

function exitWithin(proc, ms) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve({ code: proc.exitCode });
  return within(once(proc, 'exit').then(([code, signal]) => ({ code, signal })), ms, `exit of pid ${proc.pid}`);
}

test('start on port 0, connect to it by address, stop ends the process', { timeout: 20000 }, async () => {
  const svc = await startTestService();
  try {
    assert.ok(svc.port > 0);
    const other = connectTestService(svc.baseUrl);
    assert.deepEqual(await other.health(), { ok: true, port: svc.port });
  } finally {
    await svc.stop();
  }
  assert.equal(svc.proc.exitCode, 0);
  await svc.stop();
});

test('a busy port is reported and the process does not linger', { timeout: 20000 }, async () => {
  const first = await startTestService();
  try {
    await assert.rejects(startTestService({ port: first.port }), /exited before listening[\s\S]*cannot listen/);
  } finally {
    await first.stop();
  }
});

test('the service goes when its stdin closes', { timeout: 20000 }, async () => {
  const proc = spawn(process.execPath, [SERVER_PATH, '--port', '0', '--exit-with-stdin'], { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const [line] = await within(once(proc.stdout, 'data'), 10000, 'listening line');
    assert.match(String(line), /^listening \d+\n$/);
    proc.stdin.end();
    assert.equal((await exitWithin(proc, 5000)).code, 0);
  } finally {
    proc.kill('SIGKILL');
  }
});

test('bad arguments stop with a usage message', { timeout: 20000 }, async () => {
  for (const args of [['--port', 'abc'], ['--port', '70000'], ['--bogus'], ['--seed', '/nonexistent/seed.json'], ['--port']]) {
    const proc = spawn(process.execPath, [SERVER_PATH, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    proc.stderr.on('data', (d) => {
      err += d;
    });
    assert.equal((await exitWithin(proc, 5000)).code, 2, args.join(' '));
    assert.match(err, /usage:/);
  }
});

test('a seed file replaces the default users', { timeout: 20000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'testservice-'));
  const file = join(dir, 'seed.json');
  writeFileSync(file, JSON.stringify({ users: [{ email: 'seeded@vernel.test', password: 'seeded-pass', token: 'seeded-token' }] }));
  const svc = await startTestService({ seedFile: file });
  try {
    const r = await callJson(svc.baseUrl, 'GET', '/dictionary', { token: 'seeded-token' });
    assert.equal(r.status, 200);
    const old = await callJson(svc.baseUrl, 'GET', '/dictionary', { token: 'test-token' });
    assert.equal(old.status, 401);
    await svc.reset();
    assert.equal((await callJson(svc.baseUrl, 'GET', '/dictionary', { token: 'seeded-token' })).status, 200, 'reset keeps the seed');
  } finally {
    await svc.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
