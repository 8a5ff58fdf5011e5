// HTTP side of the test service: body reading, CORS, the request log,
// scripted replies and the writer that sends a reply description.

import http from 'node:http';
import { boundaryOf, parseMultipart } from './multipart.mjs';
import { ServiceState, DEFAULT_SEED } from './service.mjs';
import { Scripts, answersItself } from './scripts.mjs';
import { handleControl, CONTROL_PREFIX } from './control.mjs';

const MAX_BODY = 64 * 1024 * 1024;
const MAX_LOGGED_TEXT = 64 * 1024;
const CLIENT_HEADERS = [
  'authorization', 'content-type', 'x-app-version', 'x-platform', 'x-os-version',
  'x-arch', 'x-device-model', 'x-device-id', 'x-locale',
].join(', ');

function corsHeaders(req) {
  return { 'access-control-allow-origin': req.headers.origin || '*', vary: 'Origin' };
}

function preflightReply(req) {
  const headers = {
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'access-control-allow-headers': req.headers['access-control-request-headers'] || CLIENT_HEADERS,
    // No caching, so every test sees (and can script) its own preflight.
    'access-control-max-age': '0',
  };
  if (req.headers['access-control-request-private-network'] === 'true') {
    headers['access-control-allow-private-network'] = 'true';
  }
  return { status: 204, headers };
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(Object.assign(new Error('body too large'), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function sleep(ms, signal) {
  if (!ms || signal.aborted) return Promise.resolve();
  return new Promise((resolve) => {
    const t = setTimeout(done, ms);
    function done() {
      clearTimeout(t);
      signal.removeEventListener('abort', done);
      resolve();
    }
    signal.addEventListener('abort', done, { once: true });
  });
}

function bodyBytes(r) {
  if (r.json !== undefined) return { bytes: Buffer.from(JSON.stringify(r.json)), type: 'application/json; charset=utf-8' };
  if (r.text !== undefined) return { bytes: Buffer.from(r.text), type: 'text/plain; charset=utf-8' };
  if (r.base64 !== undefined) return { bytes: Buffer.from(r.base64, 'base64'), type: 'application/octet-stream' };
  return { bytes: Buffer.alloc(0), type: null };
}

function pieceBytes(p) {
  if (p.json !== undefined) return Buffer.from(`${JSON.stringify(p.json)}\n`);
  if (p.base64 !== undefined) return Buffer.from(p.base64, 'base64');
  return Buffer.from(p.text);
}

function queryObject(params) {
  const out = {};
  for (const [k, v] of params) {
    if (k in out) out[k] = [].concat(out[k], v);
    else out[k] = v;
  }
  return out;
}

// Parses the body for the handlers and notes in the log entry what came.
function parseBody(req, body, entry) {
  const out = { json: undefined, parts: undefined };
  const type = req.headers['content-type'] || '';
  const boundary = boundaryOf(type);
  if (boundary) {
    try {
      out.parts = parseMultipart(body, boundary);
      entry.parts = out.parts.map((p) => {
        const info = { name: p.name, size: p.data.length };
        if (p.filename !== undefined) info.filename = p.filename;
        if (p.contentType !== undefined) info.contentType = p.contentType;
        if (p.filename === undefined && p.data.length <= MAX_LOGGED_TEXT) info.value = p.data.toString('utf8');
        return info;
      });
    } catch (e) {
      entry.multipartError = e.message;
    }
  } else if (body.length) {
    const text = body.toString('utf8');
    try {
      out.json = JSON.parse(text);
      entry.json = out.json;
    } catch {
      if (body.length <= MAX_LOGGED_TEXT) entry.bodyText = text;
    }
  }
  return out;
}

export class RequestLog {
  constructor() {
    this.entries = [];
    this.partData = new Map();
    this.nextSeq = 1;
    this.waiters = new Map();
  }

  // Ends every wait at once (with no result), for shutting down.
  cancelWaits() {
    for (const finish of [...this.waiters.values()]) finish(null);
  }

  clear() {
    this.entries = [];
    this.partData.clear();
  }

  add(entry, parts) {
    entry.seq = this.nextSeq++;
    this.entries.push(entry);
    if (parts) this.partData.set(entry.seq, parts);
    for (const check of [...this.waiters.keys()]) check();
    return entry;
  }

  filter({ method, path, since } = {}) {
    return this.entries.filter((e) =>
      (!method || e.method === method.toUpperCase()) &&
      (!path || e.path === path) &&
      (!since || e.seq > Number(since)));
  }

  // Resolves once `count` matching entries exist, or with null at the deadline.
  wait(filter, count, timeoutMs) {
    return new Promise((resolve) => {
      const check = () => {
        const found = this.filter(filter);
        if (found.length < count) return false;
        finish(found);
        return true;
      };
      const finish = (v) => {
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve(v);
      };
      const timer = setTimeout(() => finish(null), timeoutMs);
      this.waiters.set(check, finish);
      check();
    });
  }
}

export function createTestService({ seed = DEFAULT_SEED } = {}) {
  const state = new ServiceState(seed);
  const scripts = new Scripts();
  const log = new RequestLog();
  // Replies still being written or held back, so that a reset can end them.
  const open = new Set();

  const svc = { state, scripts, log, server: null, port: null };

  svc.reset = () => {
    for (const o of open) {
      o.controller.abort();
      o.socket.destroy();
    }
    open.clear();
    scripts.clear();
    log.clear();
    state.reset();
  };

  async function writeReply(req, res, reply, entry) {
    const controller = new AbortController();
    const { signal } = controller;
    const handle = { controller, socket: req.socket };
    open.add(handle);
    res.on('close', () => {
      if (!res.writableFinished && entry.outcome === 'pending') entry.outcome = 'client-closed';
      controller.abort();
      open.delete(handle);
    });
    try {
      await sleep(reply.delayMs, signal);
      if (signal.aborted) return;
      if (reply.drop) {
        entry.outcome = 'dropped';
        req.socket.destroy();
        return;
      }
      if (reply.stall) {
        entry.outcome = 'stalled';
        return;
      }
      const status = reply.status ?? 200;
      entry.status = status;
      if (reply.pieces) {
        res.writeHead(status, {
          ...corsHeaders(req),
          'content-type': 'application/x-ndjson; charset=utf-8',
          'cache-control': 'no-store',
          ...reply.headers,
        });
        res.flushHeaders();
        for (const p of reply.pieces) {
          await sleep(p.delayMs, signal);
          if (signal.aborted) return;
          // Waiting for each write keeps the pieces apart on the wire and
          // lets the last one leave before a drop.
          await new Promise((resolve) => res.write(pieceBytes(p), () => resolve()));
        }
        if (reply.end === 'drop') {
          entry.outcome = 'dropped';
          req.socket.destroy();
          return;
        }
        if (reply.end === 'stall') {
          entry.outcome = 'stalled';
          return;
        }
        entry.outcome = 'answered';
        res.end();
        return;
      }
      const { bytes, type } = bodyBytes(reply);
      const headers = { ...corsHeaders(req), 'content-length': String(bytes.length) };
      if (type) headers['content-type'] = type;
      entry.outcome = 'answered';
      res.writeHead(status, { ...headers, ...reply.headers });
      res.end(bytes);
    } finally {
      reply.onEnd?.();
    }
  }

  async function onRequest(req, res) {
    req.socket.setNoDelay(true);
    const url = new URL(req.url, 'http://127.0.0.1');
    let body;
    try {
      body = await readBody(req);
    } catch (e) {
      if (!res.headersSent && !req.socket.destroyed) {
        res.writeHead(e.status || 400, { ...corsHeaders(req), 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: e.message }));
      }
      return;
    }

    if (url.pathname === CONTROL_PREFIX || url.pathname.startsWith(`${CONTROL_PREFIX}/`)) {
      const reply = await handleControl(svc, req.method, url, body);
      await writeReply(req, res, reply, { outcome: 'pending' });
      return;
    }

    const entry = {
      seq: 0,
      at: Date.now(),
      method: req.method,
      path: url.pathname,
      query: queryObject(url.searchParams),
      rawQuery: url.search,
      headers: { ...req.headers },
      bodySize: body.length,
      scriptId: null,
      status: null,
      outcome: 'pending',
    };
    const parsed = parseBody(req, body, entry);
    log.add(entry, parsed.parts);

    const script = scripts.take(req.method, url.pathname, url.searchParams);
    let reply;
    if (script) {
      entry.scriptId = script.id;
      reply = script.reply;
    }
    if (!reply || !answersItself(reply)) {
      const { delayMs, headers } = reply ?? {};
      if (req.method === 'OPTIONS') reply = preflightReply(req);
      else if (entry.multipartError) reply = { status: 400, json: { error: `bad multipart body: ${entry.multipartError}` } };
      else {
        reply = state.handle({
          method: req.method, path: url.pathname, query: url.searchParams,
          headers: req.headers, json: parsed.json, parts: parsed.parts,
        });
      }
      if (delayMs || headers) reply = { ...reply, delayMs, headers: { ...reply.headers, ...headers } };
    }
    await writeReply(req, res, reply, entry);
  }

  svc.listen = (port, host = '127.0.0.1') => new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      onRequest(req, res).catch((e) => {
        process.stderr.write(`[testservice] ${req.method} ${req.url}: ${e.stack || e}\n`);
        if (!res.headersSent) {
          res.writeHead(500, { ...corsHeaders(req), 'content-type': 'application/json' });
          res.end(JSON.stringify({ error: String(e.message || e) }));
        } else res.destroy();
      });
    });
    server.keepAliveTimeout = 2000;
    server.once('error', reject);
    server.listen(port, host, () => {
      svc.server = server;
      svc.port = server.address().port;
      resolve(svc.port);
    });
  });

  svc.close = () => new Promise((resolve) => {
    log.cancelWaits();
    for (const o of open) o.socket.destroy();
    if (!svc.server) return resolve();
    svc.server.close(() => resolve());
    svc.server.closeAllConnections();
  });

  return svc;
}
