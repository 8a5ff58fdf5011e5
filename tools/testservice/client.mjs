// Starts the test service as a child process and drives its control API.
// Usable from node:test and Vitest; every wait is bounded.

import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const SERVER_PATH = fileURLToPath(new URL('./server.mjs', import.meta.url));
const CONTROL = '/__control';

export class TestService {
  constructor(baseUrl, proc = null, { requestTimeoutMs = 10000 } = {}) {
    this.baseUrl = baseUrl.replace(/\/$/, '');
    this.port = Number(new URL(this.baseUrl).port);
    this.proc = proc;
    this.requestTimeoutMs = requestTimeoutMs;
    this.stderr = '';
  }

  async control(method, route, body, { timeoutMs = this.requestTimeoutMs, okStatuses = [] } = {}) {
    const init = { method, signal: AbortSignal.timeout(timeoutMs) };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'content-type': 'application/json' };
    }
    const res = await fetch(`${this.baseUrl}${CONTROL}${route}`, init);
    const text = await res.text();
    let json;
    try {
      json = text ? JSON.parse(text) : {};
    } catch {
      json = { error: text };
    }
    if (!res.ok && !okStatuses.includes(res.status)) {
      throw new Error(`testservice ${method} ${route}: ${res.status} ${json.error ?? text}`);
    }
    return { status: res.status, json };
  }

  async health() {
    return (await this.control('GET', '/health')).json;
  }

  async reset() {
    await this.control('POST', '/reset');
  }

  async log(filter = {}) {
    return (await this.control('GET', `/log${query(filter)}`)).json.entries;
  }

  async clearLog() {
    await this.control('DELETE', '/log');
  }

  // Resolves with the matching entries once `count` exist; throws at the deadline.
  async waitForRequests(filter = {}, { count = 1, timeoutMs = 5000 } = {}) {
    const { status, json } = await this.control('GET', `/log/wait${query({ ...filter, count, timeoutMs })}`, undefined, {
      timeoutMs: timeoutMs + 5000,
      okStatuses: [408],
    });
    if (status === 408) {
      const what = [filter.method, filter.path].filter(Boolean).join(' ') || 'any request';
      throw new Error(`testservice: ${count} x ${what} not seen within ${timeoutMs} ms (seen ${json.entries.length})`);
    }
    return json.entries;
  }

  async partBytes(seq, name) {
    const res = await fetch(`${this.baseUrl}${CONTROL}/log/${seq}/parts/${encodeURIComponent(name)}`, {
      signal: AbortSignal.timeout(this.requestTimeoutMs),
    });
    if (!res.ok) throw new Error(`testservice: no part "${name}" in request ${seq}`);
    return new Uint8Array(await res.arrayBuffer());
  }

  async script(spec) {
    return (await this.control('POST', '/scripts', spec)).json.id;
  }

  async scripts() {
    return (await this.control('GET', '/scripts')).json.scripts;
  }

  async removeScript(id) {
    await this.control('DELETE', `/scripts/${id}`);
  }

  async clearScripts() {
    await this.control('DELETE', '/scripts');
  }

  async seed(users) {
    return (await this.control('POST', '/seed', Array.isArray(users) ? { users } : users)).json.users;
  }

  async state() {
    return (await this.control('GET', '/state')).json;
  }

  async config(patch) {
    if (patch === undefined) return (await this.control('GET', '/config')).json;
    return (await this.control('POST', '/config', patch)).json;
  }

  async outbox() {
    return (await this.control('GET', '/outbox')).json.codes;
  }

  async lastCode(email) {
    const codes = (await this.outbox()).filter((c) => c.email === email.trim().toLowerCase());
    return codes.length ? codes[codes.length - 1].code : null;
  }

  async setResult(requestId, result) {
    await this.control('POST', '/results', { request_id: requestId, result });
  }

  async stop({ timeoutMs = 5000 } = {}) {
    const proc = this.proc;
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    const exited = new Promise((resolve) => proc.once('exit', resolve));
    const within = (ms) => {
      let timer;
      const late = new Promise((r) => {
        timer = setTimeout(r, ms, false);
      });
      return Promise.race([exited.then(() => true), late]).finally(() => clearTimeout(timer));
    };
    proc.kill('SIGTERM');
    if (await within(timeoutMs)) return;
    proc.kill('SIGKILL');
    if (!(await within(timeoutMs))) throw new Error(`testservice: pid ${proc.pid} did not exit`);
  }
}

function query(params) {
  const entries = Object.entries(params).filter(([, v]) => v !== undefined && v !== null);
  return entries.length ? `?${new URLSearchParams(entries.map(([k, v]) => [k, String(v)]))}` : '';
}

export function connectTestService(baseUrl, options) {
  return new TestService(baseUrl, null, options);
}

// Starts server.mjs; resolves once it prints "listening <port>".
export function startTestService({ port = 0, host = '127.0.0.1', seedFile, args = [], timeoutMs = 10000 } = {}) {
  const argv = [SERVER_PATH, '--port', String(port), '--host', host, '--exit-with-stdin', ...args];
  if (seedFile) argv.push('--seed', seedFile);
  const proc = spawn(process.execPath, argv, { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (d) => {
    stderr += d;
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const fail = (msg) => {
      clearTimeout(timer);
      proc.kill('SIGKILL');
      reject(new Error(`testservice: ${msg}${stderr ? `\n${stderr}` : ''}`));
    };
    const timer = setTimeout(() => fail(`no "listening" line within ${timeoutMs} ms`), timeoutMs);
    proc.once('exit', (code, signal) => fail(`exited before listening (code ${code}, signal ${signal})`));
    proc.once('error', (e) => fail(e.message));
    proc.stdout.setEncoding('utf8');
    proc.stdout.on('data', function onData(d) {
      out += d;
      const nl = out.indexOf('\n');
      if (nl < 0) return;
      const m = /^listening (\d+)$/.exec(out.slice(0, nl).trim());
      if (!m) return fail(`unexpected first line "${out.slice(0, nl)}"`);
      clearTimeout(timer);
      proc.removeAllListeners('exit');
      proc.stdout.off('data', onData);
      proc.stdout.resume();
      // A forgotten stop() must not keep the test process alive; the server
      // still exits when our end of its stdin closes.
      proc.unref();
      for (const s of [proc.stdin, proc.stdout, proc.stderr]) s.unref?.();
      const svc = new TestService(`http://${host}:${m[1]}`, proc);
      Object.defineProperty(svc, 'stderr', { get: () => stderr });
      resolve(svc);
    });
  });
}
