// CORS, the request log, scripted replies, reset and seeding.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TOKEN, USER, call, callJson, postAudio, readChunks, jsonLines, assertPending, useTestService } from './helpers.mjs';

let svc;
let base;
useTestService((s) => {
  svc = s;
  base = s.baseUrl;
});

const elapsed = async (fn) => {
  const t = Date.now();
  const value = await fn();
  return { value, ms: Date.now() - t };
};

describe('CORS', { timeout: 20000 }, () => {
  test('a preflight is answered with the origin and the asked-for headers', async () => {
    const headers = 'authorization,content-type,x-app-version,x-platform,x-device-id';
    const res = await call(base, 'OPTIONS', '/transcribe?stream=1', {
      headers: {
        origin: 'app://localhost',
        'access-control-request-method': 'POST',
        'access-control-request-headers': headers,
        'access-control-request-private-network': 'true',
      },
    });
    assert.equal(res.status, 204);
    assert.equal(res.headers.get('access-control-allow-origin'), 'app://localhost');
    assert.equal(res.headers.get('access-control-allow-headers'), headers);
    assert.match(res.headers.get('access-control-allow-methods'), /DELETE/);
    assert.equal(res.headers.get('access-control-allow-private-network'), 'true');
    assert.equal(res.headers.get('access-control-allow-credentials'), null);
  });

  test('every kind of reply carries the allowed origin', async () => {
    const origin = 'http://127.0.0.1:5173';
    await svc.script({ method: 'GET', path: '/scripted', reply: { status: 503, text: 'down' } });
    await svc.script({ method: 'POST', path: '/piece', reply: { pieces: [{ text: 'x' }] } });
    const replies = [
      await call(base, 'GET', '/preview-config', { token: TOKEN, headers: { origin } }),
      await call(base, 'GET', '/preview-config', { headers: { origin } }),
      await call(base, 'GET', '/nowhere', { headers: { origin } }),
      await call(base, 'GET', '/scripted', { headers: { origin } }),
      await call(base, 'POST', '/piece', { headers: { origin } }),
      await postAudio(base, '/transcribe?stream=1', { fields: { postprocess: 'true' } }),
    ];
    assert.deepEqual(replies.map((r) => r.status), [200, 401, 404, 503, 200, 200]);
    for (const r of replies.slice(0, 5)) assert.equal(r.headers.get('access-control-allow-origin'), origin);
    assert.equal(replies[5].headers.get('access-control-allow-origin'), '*', 'no Origin: any');
    await Promise.all(replies.map((r) => r.text()));
  });
});

describe('request log', { timeout: 20000 }, () => {
  test('records method, path, query, headers, body size and the JSON body', async () => {
    await call(base, 'POST', '/dictionary', {
      token: TOKEN, json: { term: 'Вернел' }, headers: { 'x-app-version': '2.0.0', 'x-device-id': 'dev-1' },
    });
    const [entry] = await svc.log({ method: 'POST', path: '/dictionary' });
    assert.equal(entry.method, 'POST');
    assert.equal(entry.headers.authorization, `Bearer ${TOKEN}`);
    assert.equal(entry.headers['x-app-version'], '2.0.0');
    assert.equal(entry.headers['x-device-id'], 'dev-1');
    assert.deepEqual(entry.json, { term: 'Вернел' });
    assert.equal(entry.bodySize, Buffer.byteLength(JSON.stringify({ term: 'Вернел' })));
    assert.equal(entry.status, 200);
    assert.equal(entry.outcome, 'answered');
    assert.equal(entry.scriptId, null);
  });

  test('records the multipart fields in order, and keeps the audio bytes', async () => {
    const audio = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVE'), Buffer.alloc(100, 7)]);
    await postAudio(base, '/transcribe?stream=1&session_id=abc&language=ru', {
      audio, fields: { postprocess: 'true', style: 'clean', client_request_id: 'abc' },
    });
    const [entry] = await svc.log({ path: '/transcribe' });
    assert.deepEqual(entry.query, { stream: '1', session_id: 'abc', language: 'ru' });
    assert.equal(entry.rawQuery, '?stream=1&session_id=abc&language=ru');
    assert.deepEqual(entry.parts, [
      { name: 'audio', size: audio.length, filename: 'final.wav', contentType: 'audio/wav' },
      { name: 'postprocess', size: 4, value: 'true' },
      { name: 'style', size: 5, value: 'clean' },
      { name: 'client_request_id', size: 3, value: 'abc' },
    ]);
    assert.deepEqual(Buffer.from(await svc.partBytes(entry.seq, 'audio')), audio);
    await assert.rejects(svc.partBytes(entry.seq, 'nothing'), /no part/);
  });

  test('filters by since; clearing empties it; control requests are not logged', async () => {
    await call(base, 'GET', '/a');
    await call(base, 'GET', '/b');
    const all = await svc.log();
    assert.deepEqual(all.map((e) => e.path), ['/a', '/b']);
    assert.deepEqual((await svc.log({ since: all[0].seq })).map((e) => e.path), ['/b']);
    await svc.clearLog();
    assert.deepEqual(await svc.log(), []);
  });

  test('waitForRequests waits for a later request and gives up at its deadline', async () => {
    const waiting = svc.waitForRequests({ method: 'GET', path: '/later' }, { count: 2, timeoutMs: 5000 });
    setTimeout(() => call(base, 'GET', '/later').then(() => call(base, 'GET', '/later')), 100);
    assert.equal((await waiting).length, 2);

    const { ms } = await elapsed(() =>
      assert.rejects(svc.waitForRequests({ path: '/never' }, { timeoutMs: 300 }), /not seen within 300 ms/));
    assert.ok(ms >= 250 && ms < 3000, `gave up after ${ms} ms`);
  });
});

describe('scripted replies', { timeout: 30000 }, () => {
  test('status and body for the next N matching requests, then the normal reply', async () => {
    const id = await svc.script({
      method: 'GET', path: '/preview-config', times: 2,
      reply: { status: 500, json: { error: 'boom' }, headers: { 'x-test': 'yes' } },
    });
    for (let i = 0; i < 2; i++) {
      const r = await callJson(base, 'GET', '/preview-config', { token: TOKEN });
      assert.deepEqual([r.status, r.body, r.headers.get('x-test')], [500, { error: 'boom' }, 'yes']);
    }
    const normal = await callJson(base, 'GET', '/preview-config', { token: TOKEN });
    assert.equal(normal.status, 200);
    const log = await svc.log({ path: '/preview-config' });
    assert.deepEqual(log.map((e) => e.scriptId), [id, id, null]);
    const [listed] = await svc.scripts();
    assert.deepEqual([listed.remaining, listed.used], [0, 2]);
  });

  test('without times a script answers every match until removed', async () => {
    const id = await svc.script({ method: 'POST', path: '/normalize', reply: { text: 'plain', headers: { 'content-type': 'text/x-test' } } });
    for (let i = 0; i < 3; i++) {
      const r = await call(base, 'POST', '/normalize', { token: TOKEN, json: {} });
      assert.equal(r.headers.get('content-type'), 'text/x-test');
      assert.equal(await r.text(), 'plain');
    }
    await svc.removeScript(id);
    assert.equal((await call(base, 'POST', '/normalize', { token: TOKEN, json: {} })).status, 400);
  });

  test('query keys in the path tell preview from stream; a trailing * matches a prefix', async () => {
    await svc.script({ method: 'POST', path: '/transcribe?preview=1', reply: { json: { raw: 'scripted preview' } } });
    await svc.script({ method: 'GET', path: '/api/support/*', reply: { status: 418, json: {} } });
    const preview = await postAudio(base, '/transcribe?preview=1&session_id=x');
    assert.deepEqual(await preview.json(), { raw: 'scripted preview' });
    const stream = await postAudio(base, '/transcribe?stream=1', { fields: { postprocess: 'true' } });
    assert.equal(jsonLines(await stream.text()).at(-1).type, 'done');
    assert.equal((await call(base, 'GET', '/api/support/42')).status, 418);
    assert.equal((await call(base, 'GET', '/api/support')).status, 405, 'the prefix includes the slash');
  });

  test('a delay holds the reply; a delay alone keeps the normal reply', async () => {
    await svc.script({ method: 'GET', path: '/billing/status', times: 1, reply: { delayMs: 300, headers: { 'x-extra': '1' } } });
    const { value, ms } = await elapsed(() => callJson(base, 'GET', '/billing/status', { token: TOKEN }));
    assert.ok(ms >= 280, `answered after ${ms} ms`);
    assert.equal(value.body.plan, 'free');
    assert.equal(value.headers.get('x-extra'), '1');
    await svc.script({ method: 'GET', path: '/x', times: 1, reply: { delayMs: 200, status: 202, text: '' } });
    const late = await elapsed(() => call(base, 'GET', '/x'));
    assert.equal(late.value.status, 202);
    assert.ok(late.ms >= 180);
  });

  test('a stall never answers; a reset ends it', async () => {
    await svc.script({ method: 'GET', path: '/api/quota/preflight', reply: { stall: true } });
    const stalled = call(base, 'GET', '/api/quota/preflight', { token: TOKEN, timeoutMs: 10000 });
    await assertPending(stalled, 400);
    const [entry] = await svc.log({ path: '/api/quota/preflight' });
    assert.equal(entry.outcome, 'stalled');
    await svc.reset();
    const { ms } = await elapsed(() => assert.rejects(stalled, (e) => e.name === 'TypeError'));
    assert.ok(ms < 2000);
    // The script went with the reset.
    assert.equal((await call(base, 'GET', '/api/quota/preflight', { token: TOKEN })).status, 200);
  });

  test('a drop closes the connection without an answer', async () => {
    await svc.script({ method: 'POST', path: '/auth/login', times: 1, reply: { drop: true, delayMs: 50 } });
    await assert.rejects(call(base, 'POST', '/auth/login', { json: {} }), (e) => e.name === 'TypeError');
    const [entry] = await svc.log({ path: '/auth/login' });
    assert.equal(entry.outcome, 'dropped');
    assert.equal(entry.status, null);
  });

  test('pieces arrive one by one with their delays', async () => {
    await svc.script({
      method: 'POST', path: '/transcribe?stream=1', times: 1,
      reply: {
        pieces: [
          { json: { type: 'raw', text: 'привет' } },
          { text: '{"type":"delta","te', delayMs: 150 },
          { text: 'xt":"При"}\n', delayMs: 150 },
          // "вет" split inside its first character's UTF-8 bytes.
          { base64: Buffer.from('{"type":"done","text":"Привет"}\n').subarray(0, 30).toString('base64'), delayMs: 150 },
          { base64: Buffer.from('{"type":"done","text":"Привет"}\n').subarray(30).toString('base64'), delayMs: 150 },
        ],
      },
    });
    const res = await postAudio(base, '/transcribe?stream=1');
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /ndjson/);
    const chunks = await readChunks(res);
    assert.equal(chunks.length, 5);
    for (let i = 1; i < chunks.length; i++) assert.ok(chunks[i].at - chunks[i - 1].at >= 100, `gap before ${i}`);
    assert.deepEqual(jsonLines(chunks.map((c) => c.text).join('')), [
      { type: 'raw', text: 'привет' },
      { type: 'delta', text: 'При' },
      { type: 'done', text: 'Привет' },
    ]);
  });

  test('pieces may end in a drop or a stall', async () => {
    await svc.script({
      method: 'POST', path: '/transcribe', times: 1,
      reply: { pieces: [{ json: { type: 'raw', text: 'part' } }], end: 'drop' },
    });
    const dropped = await postAudio(base, '/transcribe?stream=1');
    const reader = dropped.body.getReader();
    const first = await reader.read();
    assert.match(new TextDecoder().decode(first.value), /"raw"/);
    await assert.rejects(reader.read(), (e) => e.name === 'TypeError');

    await svc.script({
      method: 'POST', path: '/transcribe', times: 1,
      reply: { pieces: [{ json: { type: 'raw', text: 'part' } }], end: 'stall' },
    });
    const stalled = await postAudio(base, '/transcribe?stream=1', { timeoutMs: 10000 });
    const r2 = stalled.body.getReader();
    await r2.read();
    const next = r2.read();
    await assertPending(next, 300);
    await svc.reset();
    await assert.rejects(next, (e) => e.name === 'TypeError');
  });

  test('a script may answer a preflight', async () => {
    await svc.script({ method: 'OPTIONS', path: '/dictionary', times: 1, reply: { status: 500, text: '' } });
    const r = await call(base, 'OPTIONS', '/dictionary', { headers: { origin: 'app://localhost' } });
    assert.equal(r.status, 500);
    assert.equal((await call(base, 'OPTIONS', '/dictionary')).status, 204);
  });

  test('a bad script is refused with the reason', async () => {
    const bad = [
      [{ path: 'no-slash' }, /path must start/],
      [{ path: '/x', times: 0 }, /times/],
      [{ path: '/x', reply: { status: 99 } }, /status/],
      [{ path: '/x', reply: { json: {}, text: '' } }, /one of/],
      [{ path: '/x', reply: { stall: true, drop: true } }, /exclude/],
      [{ path: '/x', reply: { pieces: [{ text: 'a', json: {} }] } }, /exactly one/],
      [{ path: '/x', reply: { end: 'drop' } }, /needs pieces/],
      [{ path: '/x', reply: { sttaus: 500 } }, /unknown reply key "sttaus"/],
      [{ path: '/__control/reset' }, /control routes/],
    ];
    for (const [spec, re] of bad) await assert.rejects(svc.script(spec), re, JSON.stringify(spec));
    assert.deepEqual(await svc.scripts(), []);
  });
});

describe('state', { timeout: 20000 }, () => {
  test('reset restores the start-up seed and default configuration', async () => {
    await call(base, 'POST', '/dictionary', { token: TOKEN, json: { term: 'gone after reset' } });
    const login = await callJson(base, 'POST', '/auth/login', { json: { email: USER, password: 'password123' } });
    await svc.config({ previewText: 'changed' });
    await svc.reset();
    assert.deepEqual(await svc.log(), []);
    assert.deepEqual((await callJson(base, 'GET', '/dictionary', { token: TOKEN })).body, { terms: [] });
    assert.equal((await call(base, 'GET', '/dictionary', { token: login.body.token })).status, 401);
    assert.equal((await svc.config()).previewText, 'hello from the test service');
  });

  test('seed adds users with tokens and merges billing', async () => {
    const users = await svc.seed([
      { email: ' Pro@Vernel.test ', password: 'pro-password', token: 'pro-token', billing: { plan: 'pro', quota: { parallel_cap: 3 } } },
      { email: 'plain@vernel.test' },
    ]);
    assert.deepEqual(users[0], { email: 'pro@vernel.test', token: 'pro-token' });
    assert.match(users[1].token, /^tok_/);
    const status = await callJson(base, 'GET', '/billing/status', { token: 'pro-token' });
    assert.equal(status.body.plan, 'pro');
    assert.equal(status.body.quota.parallel_cap, 3);
    assert.equal(status.body.quota.monthly_audio_seconds, 1800, 'other members keep their value');
    const st = await svc.state();
    assert.ok(st.users.some((u) => u.email === 'plain@vernel.test'));
    await assert.rejects(svc.seed([{ email: 'bad' }]), /bad e-mail/);
  });

  test('a poll result can be set for any request id', async () => {
    await svc.setResult('r-9', { status: 'error', recoverable: true, recovery_id: 'rec-1' });
    const r = await callJson(base, 'GET', '/transcribe/result?request_id=r-9', { token: TOKEN });
    assert.deepEqual(r.body, { status: 'error', recoverable: true, recovery_id: 'rec-1' });
  });

  test('unknown config keys are refused', async () => {
    await assert.rejects(svc.config({ previewTxt: 'typo' }), /unknown config keys: previewTxt/);
  });

  test('unknown control routes answer 404', async () => {
    assert.equal((await fetch(`${base}/__control/nothing`, { signal: AbortSignal.timeout(5000) })).status, 404);
  });
});
