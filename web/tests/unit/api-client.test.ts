import { describe, expect, it, vi } from 'vitest';
import { installPage, useTestService, DEAD_BASE } from './signin-support';

type Api = typeof import('../../src/api');
type Auth = typeof import('../../src/auth');

const svc = useTestService();

async function load(apiBase = svc.baseUrl): Promise<{ api: Api; auth: Auth; page: ReturnType<typeof installPage> }> {
  vi.resetModules();
  const page = installPage(apiBase);
  const api = await import('../../src/api');
  const auth = await import('../../src/auth');
  return { api, auth, page };
}

describe('isNetworkError', () => {
  it.each([
    ['TypeError: Failed to fetch', 'Chromium transport'],
    ['TypeError: Load failed', 'WebKit transport (this web view)'],
    ['TypeError: The network connection was lost.', 'WebKit on Apple ports'],
    ['TypeError: Could not connect to the server.', 'WebKit on Apple ports'],
    ['TypeError: A server with the specified hostname could not be found.', 'WebKit on Apple ports'],
    ['TypeError: The request timed out.', 'WebKit on Apple ports'],
    ['TypeError: The Internet connection appears to be offline.', 'WebKit on Apple ports'],
    ['TypeError: NetworkError when attempting to fetch resource.', 'Firefox'],
    ['TypeError: fetch failed', 'Node'],
    ['AbortError: Fetch is aborted', 'WebKit abort'],
    ['AbortError: signal is aborted without reason', 'Chromium abort'],
    ['AbortError: The operation was aborted.', 'abort'],
    ['TimeoutError: signal timed out', 'timeout'],
    ['Error: connect ECONNREFUSED 127.0.0.1:47180', 'refused'],
    ['Error: getaddrinfo ENOTFOUND api.example', 'no such host'],
    ['Error: stream connection dropped', 'own stream check'],
    ['typeerror: LOAD FAILED', 'any case'],
  ])('%s is network-class (%s)', (text) => {
    return load().then(({ api }) => expect(api.isNetworkError(text)).toBe(true));
  });

  it.each([
    'Error: session expired',
    'Error: not signed in',
    'Error: poll_failed',
    'Error: 429: {"error":"rate_limited"}',
    'Error: 402: {"error":"quota_exceeded"}',
    'write meta: No space left on device',
    'TypeError: undefined is not an object',
  ])('%s is not network-class', async (text) => {
    const { api } = await load();
    expect(api.isNetworkError(text)).toBe(false);
  });

  it('classifies the failures this runtime really raises', async () => {
    const { api } = await load();
    const refused = await fetch(`${DEAD_BASE}/x`).catch((e: unknown) => e);
    expect(api.isNetworkError(api.errorText(refused))).toBe(true);
    const ctl = new AbortController();
    const pending = fetch(`${svc.baseUrl}/preview-config`, { signal: ctl.signal });
    ctl.abort();
    const aborted = await pending.catch((e: unknown) => e);
    expect(api.errorText(aborted)).toMatch(/^AbortError: /);
    expect(api.isNetworkError(api.errorText(aborted))).toBe(true);
  });
});

describe('the text of a failure', () => {
  it('is kind, colon, blank, message; an IPC rejection is its bare text', async () => {
    const { api } = await load();
    expect(api.errorText(new Error('session expired'))).toBe('Error: session expired');
    expect(api.errorText(new TypeError('Load failed'))).toBe('TypeError: Load failed');
    expect(api.errorText(new DOMException('Fetch is aborted', 'AbortError'))).toBe('AbortError: Fetch is aborted');
    expect(api.errorText('write meta: Permission denied')).toBe('write meta: Permission denied');
    expect(api.errorMessage(new TypeError('Load failed'))).toBe('Load failed');
    expect(api.errorMessage('write meta: Permission denied')).toBe('write meta: Permission denied');
  });

  it('of an unsuccessful reply carries the status and the body', async () => {
    const { api } = await load();
    const failure = await api.replyFailure(new Response('{"error":"slow down"}', { status: 429 }));
    expect(api.errorText(failure)).toBe('Error: 429: {"error":"slow down"}');
    expect(api.isNetworkError(api.errorText(failure))).toBe(false);
  });
});

describe('identity values', () => {
  it.each([
    [undefined, ''],
    [null, ''],
    [42, ''],
    ['  Lenovo ThinkPad  ', 'Lenovo ThinkPad'],
    ['Модель', ''],
    ['Acer\u00a0Aspire\t7', 'AcerAspire7'],
    [` ${'a'.repeat(100)} `, 'a'.repeat(80)],
  ])('%j is sent as %j', async (input, want) => {
    const { api } = await load();
    expect(api.cleanIdentityValue(input)).toBe(want);
  });
});

describe('apiFetch', () => {
  const meta = {
    app_version: '2.0.0-73',
    platform: 'linux',
    arch: 'x86_64',
    os_version: ` ${'9'.repeat(100)} `,
    device_model: 'Ноутбук',
  };

  async function lastRequestHeaders(path: string): Promise<Record<string, string>> {
    const [entry] = (await svc.waitForRequests({ path })).slice(-1);
    return entry.headers as Record<string, string>;
  }

  it('sends the bearer token alone until the identity has loaded, then the identity headers', async () => {
    const { api, auth, page } = await load();
    page.shell.handlers.client_meta = () => meta;
    auth.setSessionToken('test-token');

    const before = await api.apiFetch('/api/quota/preflight');
    expect(before.status).toBe(200);
    const h1 = await lastRequestHeaders('/api/quota/preflight');
    expect(h1.authorization).toBe('Bearer test-token');
    expect(Object.keys(h1).filter((k) => k.startsWith('x-'))).toEqual([]);

    await api.loadClientMeta();
    await svc.clearLog();
    await api.apiFetch('/api/quota/preflight', {
      headers: { 'content-type': 'application/json', 'X-Device-Id': 'caller-set', Authorization: 'Bearer other' },
    });
    const h2 = await lastRequestHeaders('/api/quota/preflight');
    const deviceId = page.local.getItem('vernel_device_id');
    expect(deviceId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(h2).toMatchObject({
      authorization: 'Bearer test-token',
      'content-type': 'application/json',
      'x-app-version': '2.0.0-73',
      'x-platform': 'linux',
      'x-arch': 'x86_64',
      'x-os-version': '9'.repeat(80),
      'x-device-id': deviceId,
      'x-locale': 'ru-RU',
    });
    // A model of Cyrillic letters alone is cleaned to nothing and left out.
    expect(h2).not.toHaveProperty('x-device-model');
    expect(page.logLines).toContain(`[vernel] client meta: 2.0.0-73 linux/x86_64 ${'9'.repeat(80)}`);
  });

  it('sends the always-headers even when empty and leaves the others out', async () => {
    const { api, auth, page } = await load();
    page.shell.handlers.client_meta = () => ({ app_version: '', platform: '', arch: '', os_version: '', device_model: '' });
    vi.stubGlobal('navigator', {});
    auth.setSessionToken('test-token');
    await api.loadClientMeta();
    await api.apiFetch('/api/quota/preflight');
    const h = await lastRequestHeaders('/api/quota/preflight');
    expect(h['x-app-version']).toBe('');
    expect(h['x-platform']).toBe('');
    expect(h['x-device-id']).toMatch(/^[0-9a-f-]{36}$/);
    for (const k of ['x-os-version', 'x-arch', 'x-device-model', 'x-locale']) expect(h).not.toHaveProperty(k);
  });

  it('keeps the device id across page loads and makes a new one after storage is cleared', async () => {
    const first = await load();
    first.page.shell.handlers.client_meta = () => meta;
    await first.api.loadClientMeta();
    const id = first.api.clientIdentity?.device_id;
    expect(id).toBe(first.page.local.getItem('vernel_device_id'));

    vi.resetModules();
    vi.stubGlobal('localStorage', first.page.local);
    const again = await import('../../src/api');
    await again.loadClientMeta();
    expect(again.clientIdentity?.device_id).toBe(id);

    vi.resetModules();
    first.page.local.clear();
    const cleared = await import('../../src/api');
    await cleared.loadClientMeta();
    expect(cleared.clientIdentity?.device_id).not.toBe(id);
  });

  it('without client_meta sends no identity and makes no device id', async () => {
    const { api, auth, page } = await load();
    page.shell.handlers.client_meta = () => {
      throw new Error('spawn failed: '.padEnd(100, 'x'));
    };
    auth.setSessionToken('test-token');
    await api.loadClientMeta();
    expect(api.clientIdentity).toBeNull();
    expect(page.local.getItem('vernel_device_id')).toBeNull();
    expect(page.logLines).toContain(`[vernel] client meta unavailable: ${'spawn failed: '.padEnd(60, 'x')}`);
    await api.apiFetch('/api/quota/preflight');
    const h = await lastRequestHeaders('/api/quota/preflight');
    expect(Object.keys(h).filter((k) => k.startsWith('x-'))).toEqual([]);
  });

  it('signed out: fails with "not signed in" and sends nothing', async () => {
    const { api } = await load();
    await expect(api.apiFetch('/api/quota/preflight')).rejects.toThrow(/^not signed in$/);
    expect(await svc.log({ path: '/api/quota/preflight' })).toEqual([]);
  });

  it('passes a transport failure through unchanged, and it counts as network-class', async () => {
    const { api, auth } = await load(DEAD_BASE);
    auth.setSessionToken('test-token');
    const failure = await api.apiFetch('/api/quota/preflight').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect(api.isNetworkError(api.errorText(failure))).toBe(true);
  });

  it('returns unsuccessful replies other than 401 unread', async () => {
    const { api, auth, page } = await load();
    auth.setSessionToken('test-token');
    await svc.script({ method: 'GET', path: '/api/quota/preflight', times: 1, reply: { status: 429, json: { error: 'x' } } });
    const reply = await api.apiFetch('/api/quota/preflight');
    expect(reply.status).toBe(429);
    expect(await reply.json()).toEqual({ error: 'x' });
    expect(page.shell.calls('clear_auth_session')).toEqual([]);
  });

  it('on 401 signs out first, then fails with "session expired"', async () => {
    const { api, auth, page } = await load();
    auth.setSessionToken('test-token');
    page.doc.el('app-main').hidden = false;
    page.doc.el('auth-gate').hidden = true;
    await svc.script({ method: 'GET', path: '/api/quota/preflight', times: 1, reply: { status: 401, json: { error: 'unauthorized' } } });
    // A slow logout shows whether the caller really waits for the sign-out.
    await svc.script({ method: 'POST', path: '/auth/logout', times: 1, reply: { delayMs: 300 } });

    const failure = await api.apiFetch('/api/quota/preflight').catch((e: unknown) => e);
    expect(api.errorText(failure)).toBe('Error: session expired');
    expect(api.isNetworkError(api.errorText(failure))).toBe(false);
    // By the time the caller hears of it, the sign-out is complete.
    const [logout] = await svc.log({ path: '/auth/logout' });
    expect(logout.headers.authorization).toBe('Bearer test-token');
    expect(auth.sessionToken).toBeNull();
    expect(page.shell.calls('clear_auth_session')).toHaveLength(1);
    expect(page.doc.el('auth-gate').hidden).toBe(false);
    expect(page.doc.el('app-main').hidden).toBe(true);
    expect(page.logLines).toContain('[vernel] session expired — please sign in again');
    // The next request is refused before it leaves.
    await expect(api.apiFetch('/api/quota/preflight')).rejects.toThrow('not signed in');
  });

  it('aims every path, query included, at API_BASE', async () => {
    const { api, auth } = await load(`${svc.baseUrl}//`);
    expect(api.API_BASE).toBe(svc.baseUrl);
    auth.setSessionToken('test-token');
    await api.apiFetch('/transcribe/result?request_id=abc');
    const [entry] = await svc.waitForRequests({ path: '/transcribe/result' });
    expect(entry.query).toMatchObject({ request_id: 'abc' });
  });
});
