// Shared by the test files: the service per file, WAV bytes, requests with a
// time limit, stream reading.

import { before, after, beforeEach } from 'node:test';
import { startTestService } from '../client.mjs';

export const TOKEN = 'test-token';
export const USER = 'user@vernel.test';
export const PASSWORD = 'password123';

// One service for the file, reset before each test; `use` receives it.
export function useTestService(use) {
  let svc;
  before(async () => {
    svc = await startTestService();
    use(svc);
  });
  after(async () => {
    await svc?.stop();
  });
  beforeEach(async () => {
    await svc.reset();
  });
}

export function wav(seconds = 1, rate = 16000) {
  const samples = Math.round(seconds * rate);
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0, 'latin1');
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVEfmt ', 8, 'latin1');
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36, 'latin1');
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(Math.round(3000 * Math.sin(i / 10)), 44 + i * 2);
  return buf;
}

export function call(base, method, path, { token, json, body, headers = {}, timeoutMs = 5000 } = {}) {
  const h = { ...headers };
  if (token) h.authorization = `Bearer ${token}`;
  let payload = body;
  if (json !== undefined) {
    payload = JSON.stringify(json);
    h['content-type'] = 'application/json';
  }
  return fetch(`${base}${path}`, { method, headers: h, body: payload, signal: AbortSignal.timeout(timeoutMs) });
}

export async function callJson(base, method, path, opts) {
  const res = await call(base, method, path, opts);
  const text = await res.text();
  return { status: res.status, headers: res.headers, body: text ? JSON.parse(text) : null };
}

// The form the front end sends for a recording.
export function audioForm(audio, filename, fields = {}) {
  const form = new FormData();
  form.append('audio', new Blob([audio], { type: 'audio/wav' }), filename);
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  return form;
}

export function postAudio(base, path, { token = TOKEN, audio = wav(), filename = 'final.wav', fields = {}, timeoutMs = 5000 } = {}) {
  return call(base, 'POST', path, { token, body: audioForm(audio, filename, fields), timeoutMs });
}

// Reads a reply body chunk by chunk, noting when each chunk came.
export async function readChunks(res) {
  const start = Date.now();
  const chunks = [];
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push({ text: decoder.decode(value, { stream: true }), at: Date.now() - start });
  }
  return chunks;
}

export function jsonLines(text) {
  return text.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
}

// Rejects when the promise has not settled within ms; the timer never outlives it.
export function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} not within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Passes when the promise is still unsettled after ms.
export async function assertPending(promise, ms) {
  const settled = await within(promise.then(() => true, () => true), ms, 'settling').catch(() => false);
  if (settled) throw new Error(`settled within ${ms} ms, expected it to stay pending`);
}
