// The service's default behaviour, route by route.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TOKEN, USER, PASSWORD, wav, call, callJson, postAudio, jsonLines, useTestService } from './helpers.mjs';

let svc;
let base;
useTestService((s) => {
  svc = s;
  base = s.baseUrl;
});

describe('sign-in', { timeout: 20000 }, () => {
  test('check-email tells whether the account has a password', async () => {
    const known = await callJson(base, 'POST', '/auth/check-email', { json: { email: USER } });
    assert.deepEqual([known.status, known.body], [200, { hasPassword: true }]);
    const unknown = await callJson(base, 'POST', '/auth/check-email', { json: { email: 'new@vernel.test' } });
    assert.deepEqual(unknown.body, { hasPassword: false });
    const bad = await callJson(base, 'POST', '/auth/check-email', { json: { email: 'no-at-sign' } });
    assert.equal(bad.status, 400);
    assert.equal(typeof bad.body.error, 'string');
  });

  test('login gives a token that opens the signed-in routes', async () => {
    const r = await callJson(base, 'POST', '/auth/login', { json: { email: USER, password: PASSWORD } });
    assert.equal(r.status, 200);
    assert.equal(r.body.user.email, USER);
    assert.match(r.body.token, /^tok_[0-9a-f]{32}$/);
    const dict = await callJson(base, 'GET', '/dictionary', { token: r.body.token });
    assert.equal(dict.status, 200);

    const wrong = await callJson(base, 'POST', '/auth/login', { json: { email: USER, password: 'nope-nope' } });
    assert.equal(wrong.status, 401);
    assert.equal(wrong.body.error, 'invalid email or password');
    const noPassword = await callJson(base, 'POST', '/auth/login', { json: { email: 'x@vernel.test', password: '' } });
    assert.equal(noPassword.status, 401);
  });

  test('an e-mailed code signs in once and creates the account', async () => {
    const email = 'fresh@vernel.test';
    assert.equal((await call(base, 'POST', '/auth/request', { json: { email } })).status, 200);
    const code = await svc.lastCode(email);
    assert.match(code, /^\d{6}$/);

    const wrongCode = code === '000000' ? '111111' : '000000';
    const bad = await callJson(base, 'POST', '/auth/verify', { json: { email, code: wrongCode } });
    assert.equal(bad.status, 400);
    const ok = await callJson(base, 'POST', '/auth/verify', { json: { email, code } });
    assert.equal(ok.status, 200);
    assert.deepEqual(ok.body.user, { email });
    assert.ok(ok.body.token);
    const again = await callJson(base, 'POST', '/auth/verify', { json: { email, code } });
    assert.equal(again.status, 400, 'a code is used up by its sign-in');
    const check = await callJson(base, 'POST', '/auth/check-email', { json: { email } });
    assert.equal(check.body.hasPassword, false);
  });

  test('a fixed code and an expired code', async () => {
    await svc.config({ fixedCode: '123456', codeTtlMs: 0 });
    await call(base, 'POST', '/auth/request', { json: { email: USER } });
    assert.equal(await svc.lastCode(USER), '123456');
    await new Promise((r) => setTimeout(r, 5));
    const expired = await callJson(base, 'POST', '/auth/verify', { json: { email: USER, code: '123456' } });
    assert.equal(expired.status, 400);
    assert.equal(expired.body.error, 'invalid or expired code');
  });

  test('set-password: token, length and current password are checked', async () => {
    const noToken = await callJson(base, 'POST', '/auth/set-password', { json: { newPassword: 'abcdefgh' } });
    assert.equal(noToken.status, 401);
    const short = await callJson(base, 'POST', '/auth/set-password', { token: TOKEN, json: { newPassword: 'short' } });
    assert.equal(short.status, 400);
    const noCurrent = await callJson(base, 'POST', '/auth/set-password', { token: TOKEN, json: { newPassword: 'new-password' } });
    assert.equal(noCurrent.status, 403);
    const ok = await callJson(base, 'POST', '/auth/set-password', {
      token: TOKEN, json: { newPassword: 'new-password', currentPassword: PASSWORD },
    });
    assert.equal(ok.status, 200);
    const login = await callJson(base, 'POST', '/auth/login', { json: { email: USER, password: 'new-password' } });
    assert.equal(login.status, 200);

    // An account made by a code has no password: no current one is asked for.
    const [{ token }] = await svc.seed([{ email: 'nopw@vernel.test' }]);
    const first = await callJson(base, 'POST', '/auth/set-password', { token, json: { newPassword: 'first-pass' } });
    assert.equal(first.status, 200);
  });

  test('logout ends the token', async () => {
    const bare = await callJson(base, 'POST', '/auth/logout');
    assert.equal(bare.status, 401);
    assert.equal((await call(base, 'POST', '/auth/logout', { token: TOKEN })).status, 200);
    assert.equal((await call(base, 'GET', '/billing/status', { token: TOKEN })).status, 401);
  });
});

describe('bearer token', { timeout: 20000 }, () => {
  const routes = [
    ['GET', '/preview-config'], ['POST', '/transcribe?preview=1'], ['POST', '/transcribe?stream=1'],
    ['GET', '/transcribe/result?request_id=x'], ['GET', '/api/quota/preflight'],
    ['GET', '/dictionary'], ['POST', '/dictionary'], ['DELETE', '/dictionary'],
    ['POST', '/api/support'], ['GET', '/api/support/me'], ['GET', '/api/support/1'], ['POST', '/api/support/1/reply'],
    ['GET', '/billing/status'], ['POST', '/billing/checkout'], ['POST', '/billing/payg/toggle'], ['POST', '/normalize'],
  ];
  test('every signed-in route answers 401 without a token or with a bad one', async () => {
    for (const [method, path] of routes) {
      for (const token of [undefined, 'not-a-token']) {
        const r = await callJson(base, method, path, { token });
        assert.equal(r.status, 401, `${method} ${path} token=${token}`);
        assert.equal(r.body.error, 'unauthorized');
      }
    }
  });
});

describe('preview', { timeout: 20000 }, () => {
  test('preview-config answers the configured values', async () => {
    const r = await callJson(base, 'GET', '/preview-config', { token: TOKEN });
    assert.deepEqual(r.body, { window_sec: 7, tick_sec: 3, incremental_enabled: false });
    const notice = { id: 'n1', text: 'Maintenance tonight', dismissible: true };
    await svc.config({ previewConfig: { window_sec: 6, tick_sec: 2, incremental_enabled: true, notice } });
    const changed = await callJson(base, 'GET', '/preview-config', { token: TOKEN });
    assert.deepEqual(changed.body, { window_sec: 6, tick_sec: 2, incremental_enabled: true, notice });
  });

  test('a preview answers raw', async () => {
    const res = await postAudio(base, '/transcribe?preview=1&session_id=s1', {
      filename: 'partial.wav', fields: { postprocess: 'false' },
    });
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { raw: 'hello from the test service' });
  });

  test('audio that is missing or not a WAV is refused', async () => {
    const notWav = await postAudio(base, '/transcribe?preview=1', { audio: Buffer.from('not a wav at all') });
    assert.equal(notWav.status, 400);
    assert.equal((await notWav.json()).error, 'audio is not a WAV file');
    const form = new FormData();
    form.append('postprocess', 'false');
    const noAudio = await call(base, 'POST', '/transcribe?preview=1', { token: TOKEN, body: form });
    assert.equal(noAudio.status, 400);
    const json = await callJson(base, 'POST', '/transcribe?preview=1', { token: TOKEN, json: {} });
    assert.equal(json.status, 400);
    const neither = await postAudio(base, '/transcribe');
    assert.equal(neither.status, 400);
  });
});

describe('final transcription', { timeout: 20000 }, () => {
  test('streams raw, deltas and done as JSON lines; the result is kept for polling', async () => {
    const res = await postAudio(base, '/transcribe?stream=1&session_id=req-1', {
      fields: { postprocess: 'true', style: 'email', client_request_id: 'req-1' },
    });
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^application\/x-ndjson/);
    const events = jsonLines(await res.text());
    assert.deepEqual(events[0], { type: 'raw', text: 'hello from the test service' });
    assert.deepEqual(events.at(-1), { type: 'done', text: 'Hello from the test service.' });
    const middle = events.slice(1, -1);
    assert.ok(middle.length > 1 && middle.every((e) => e.type === 'delta'));
    assert.equal(middle.map((e) => e.text).join(''), 'Hello from the test service.');

    const polled = await callJson(base, 'GET', '/transcribe/result?request_id=req-1', { token: TOKEN });
    assert.deepEqual(polled.body, { status: 'done', text: 'Hello from the test service.' });
    const other = await callJson(base, 'GET', '/transcribe/result?request_id=req-2', { token: TOKEN });
    assert.deepEqual(other.body, { status: 'unknown' });
    const missing = await callJson(base, 'GET', '/transcribe/result', { token: TOKEN });
    assert.equal(missing.status, 400);
  });

  test('a pending upload without session id streams the configured transcript', async () => {
    await svc.config({ transcript: { raw: 'сырой текст', clean: 'Чистый текст.' } });
    const res = await postAudio(base, '/transcribe?stream=1', { filename: 'pending.wav', fields: { postprocess: 'true' } });
    const events = jsonLines(await res.text());
    assert.deepEqual(events.at(-1), { type: 'done', text: 'Чистый текст.' });
  });

  test('postprocess false gives the raw text as done, without deltas', async () => {
    const res = await postAudio(base, '/transcribe?stream=1', { fields: { postprocess: 'false' } });
    const events = jsonLines(await res.text());
    assert.deepEqual(events, [
      { type: 'raw', text: 'hello from the test service' },
      { type: 'done', text: 'hello from the test service' },
    ]);
  });

  test('a poll during the stream says processing; the concurrency cap answers 429', async () => {
    await svc.seed([{ email: USER, billing: { quota: { parallel_cap: 1 } } }]);
    await svc.config({ streamDelayMs: 150 });
    const first = await postAudio(base, '/transcribe?stream=1&session_id=slow', { fields: { postprocess: 'true' } });
    assert.equal(first.status, 200);
    const during = await callJson(base, 'GET', '/transcribe/result?request_id=slow', { token: TOKEN });
    assert.deepEqual(during.body, { status: 'processing' });
    const pre = await callJson(base, 'GET', '/api/quota/preflight', { token: TOKEN });
    assert.deepEqual(pre.body, { concurrent_cap: 1, concurrent_used: 1 });
    const second = await postAudio(base, '/transcribe?stream=1', { fields: { postprocess: 'true' } });
    assert.equal(second.status, 429);
    assert.deepEqual(await second.json(), { error: 'concurrent_limit_reached', current: 1, cap: 1 });
    await first.text();
    const afterwards = await callJson(base, 'GET', '/api/quota/preflight', { token: TOKEN });
    assert.equal(afterwards.body.concurrent_used, 0);
  });

  test('used audio counts against the monthly allowance; pay-as-you-go goes beyond', async () => {
    await svc.seed([{ email: USER, billing: { quota: { used_audio_seconds: 59, monthly_audio_seconds: 60 } } }]);
    const ok = await postAudio(base, '/transcribe?stream=1', { audio: wav(2), fields: { postprocess: 'true' } });
    assert.equal(ok.status, 200);
    await ok.text();
    const status = await callJson(base, 'GET', '/billing/status', { token: TOKEN });
    assert.equal(status.body.quota.used_audio_seconds, 61);
    const refused = await postAudio(base, '/transcribe?stream=1', { fields: { postprocess: 'true' } });
    assert.equal(refused.status, 402);
    assert.deepEqual(await refused.json(), { error: 'quota_exceeded' });
    // Previews are not counted.
    assert.equal((await postAudio(base, '/transcribe?preview=1')).status, 200);

    await svc.seed([{ email: USER, billing: { payg: { available: true, enabled: true } } }]);
    const payg = await postAudio(base, '/transcribe?stream=1', { audio: wav(60), fields: { postprocess: 'true' } });
    assert.equal(payg.status, 200);
    await payg.text();
    const after = await callJson(base, 'GET', '/billing/status', { token: TOKEN });
    assert.equal(after.body.payg.used_kopeks_this_month, 150);
  });

  test('preflight answers the cap and the active count', async () => {
    const r = await callJson(base, 'GET', '/api/quota/preflight', { token: TOKEN });
    assert.deepEqual(r.body, { concurrent_cap: 2, concurrent_used: 0 });
  });
});

describe('dictionary', { timeout: 20000 }, () => {
  const dict = (method, term) => callJson(base, method, '/dictionary', { token: TOKEN, json: term === undefined ? undefined : { term } });

  test('add, duplicate, delete, delete again', async () => {
    assert.deepEqual((await dict('GET')).body, { terms: [] });
    assert.deepEqual((await dict('POST', '  Вернел ')).body, { terms: ['Вернел'] });
    assert.deepEqual((await dict('POST', 'Kubernetes')).body, { terms: ['Вернел', 'Kubernetes'] });
    const dup = await dict('POST', 'kubernetes');
    assert.equal(dup.status, 409);
    const del = await dict('DELETE', 'Вернел');
    assert.deepEqual([del.status, del.body], [200, { terms: ['Kubernetes'] }]);
    const gone = await dict('DELETE', 'Вернел');
    assert.equal(gone.status, 404);
    assert.deepEqual(gone.body.terms, ['Kubernetes'], 'a 404 still carries the list');
    assert.equal((await dict('POST', '   ')).status, 400);
  });

  test('limits answer 422', async () => {
    assert.equal((await dict('POST', 'x'.repeat(65))).status, 422);
    assert.equal((await dict('POST', 'x'.repeat(64))).status, 200);
    await svc.seed([{ email: USER, dictionary: Array.from({ length: 100 }, (_, i) => `t${i}`) }]);
    const full = await dict('POST', 'one more');
    assert.equal(full.status, 422);
    assert.equal(typeof full.body.error, 'string');
  });
});

describe('support', { timeout: 20000 }, () => {
  test('open a ticket, list it, read and answer its thread', async () => {
    const opened = await callJson(base, 'POST', '/api/support', { token: TOKEN, json: { subject: 'Crash <b>', body: 'It broke' } });
    assert.equal(opened.status, 201);
    const { ticket } = opened.body;
    assert.equal(ticket.subject, 'Crash <b>');
    assert.equal(ticket.status, 'open');
    assert.ok(!Number.isNaN(Date.parse(ticket.created_at)) && !Number.isNaN(Date.parse(ticket.updated_at)));

    const list = await callJson(base, 'GET', '/api/support/me', { token: TOKEN });
    assert.deepEqual(list.body.tickets.map((t) => t.id), [ticket.id]);

    const reply = await callJson(base, 'POST', `/api/support/${ticket.id}/reply`, { token: TOKEN, json: { body: 'More detail' } });
    assert.equal(reply.status, 201);
    assert.equal(reply.body.reply.body, 'More detail');
    assert.equal(reply.body.reply.is_admin, 0);

    const thread = await callJson(base, 'GET', `/api/support/${ticket.id}`, { token: TOKEN });
    assert.equal(thread.body.ticket.body, 'It broke');
    assert.deepEqual(thread.body.replies.map((r) => r.body), ['More detail']);
  });

  test('refusals: empty fields, unknown ticket, closed ticket', async () => {
    const empty = await callJson(base, 'POST', '/api/support', { token: TOKEN, json: { subject: '  ', body: 'x' } });
    assert.equal(empty.status, 400);
    assert.equal((await callJson(base, 'GET', '/api/support/999', { token: TOKEN })).status, 404);
    await svc.seed([{
      email: USER,
      tickets: [{ id: 7, subject: 'Old', status: 'closed', body: 'b', replies: [{ is_admin: 1, body: 'Fixed' }] }],
    }]);
    const thread = await callJson(base, 'GET', '/api/support/7', { token: TOKEN });
    assert.equal(thread.body.replies[0].is_admin, 1);
    const closed = await callJson(base, 'POST', '/api/support/7/reply', { token: TOKEN, json: { body: 'again' } });
    assert.equal(closed.status, 409);
    // Another account does not see the ticket.
    const [{ token }] = await svc.seed([{ email: 'other@vernel.test' }]);
    assert.equal((await callJson(base, 'GET', '/api/support/7', { token })).status, 404);
  });
});

describe('billing and restyling', { timeout: 20000 }, () => {
  test('status carries the fields the billing row reads', async () => {
    const { body } = await callJson(base, 'GET', '/billing/status', { token: TOKEN });
    assert.equal(body.plan, 'free');
    assert.equal(body.legacy_unlimited, false);
    for (const k of ['used_audio_seconds', 'monthly_audio_seconds', 'daily_used_audio_seconds', 'daily_audio_seconds']) {
      assert.ok(k in body.quota, k);
    }
    for (const k of ['available', 'enabled', 'kopeks_per_minute', 'used_kopeks_this_month', 'monthly_cap_kopeks']) {
      assert.ok(k in body.payg, k);
    }
    assert.equal(typeof body.prices.lite_monthly, 'number');
  });

  test('checkout answers a payment address; unknown plans are refused', async () => {
    const ok = await callJson(base, 'POST', '/billing/checkout', { token: TOKEN, json: { plan: 'pro_monthly' } });
    assert.equal(ok.status, 200);
    assert.match(ok.body.redirectUrl, /^https:\/\/.+plan=pro_monthly/);
    const bad = await callJson(base, 'POST', '/billing/checkout', { token: TOKEN, json: { plan: 'gold' } });
    assert.equal(bad.status, 400);
  });

  test('pay-as-you-go toggles only where it is offered', async () => {
    const refused = await callJson(base, 'POST', '/billing/payg/toggle', { token: TOKEN, json: { enabled: true } });
    assert.equal(refused.status, 403);
    await svc.seed([{ email: USER, billing: { payg: { available: true } } }]);
    const on = await callJson(base, 'POST', '/billing/payg/toggle', { token: TOKEN, json: { enabled: true } });
    assert.equal(on.status, 200);
    const { body } = await callJson(base, 'GET', '/billing/status', { token: TOKEN });
    assert.equal(body.payg.enabled, true);
    const notBool = await callJson(base, 'POST', '/billing/payg/toggle', { token: TOKEN, json: { enabled: 'yes' } });
    assert.equal(notBool.status, 400);
  });

  test('normalize answers the restyled text', async () => {
    const r = await callJson(base, 'POST', '/normalize', { token: TOKEN, json: { text: 'hello', style: 'email' } });
    assert.deepEqual(r.body, { text: '[email] hello' });
    assert.equal((await callJson(base, 'POST', '/normalize', { token: TOKEN, json: { style: 'email' } })).status, 400);
  });
});

describe('unknown requests', { timeout: 20000 }, () => {
  test('404 for an unknown path, 405 for a known path with another method', async () => {
    assert.equal((await callJson(base, 'GET', '/nowhere')).status, 404);
    assert.equal((await callJson(base, 'PUT', '/dictionary', { token: TOKEN })).status, 405);
    assert.equal((await callJson(base, 'DELETE', '/api/support/1', { token: TOKEN })).status, 405);
  });

  test('a body that claims multipart but is not is refused with 400', async () => {
    const r = await call(base, 'POST', '/transcribe?preview=1', {
      token: TOKEN, body: 'garbage', headers: { 'content-type': 'multipart/form-data; boundary=XYZ' },
    });
    assert.equal(r.status, 400);
    assert.match((await r.json()).error, /^bad multipart body/);
  });
});
