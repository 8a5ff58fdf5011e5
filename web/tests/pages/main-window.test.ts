import type { Server } from 'node:http';
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startTestService } from '../../../tools/testservice/client.mjs';
import { buildPages, launchChromium, openMain, removeDir, serveDir, type MainPage } from './page-harness';

let svc: Awaited<ReturnType<typeof startTestService>>;
let dist: string | undefined;
let server: Server | undefined;
let origin: string;
let browser: Browser | undefined;
let main: MainPage | undefined;

beforeAll(async () => {
  svc = await startTestService();
  dist = await buildPages(svc.baseUrl);
  ({ server, origin } = await serveDir(dist));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  server?.close();
  removeDir(dist);
  await svc?.stop();
});

beforeEach(async () => {
  await svc.reset();
});

afterEach(async () => {
  await main?.page.context().close();
  main = undefined;
});

const visible = (m: MainPage, id: string) => m.page.locator(`#${id}`).isVisible();

async function open(replies = {}): Promise<MainPage> {
  main = await openMain(browser!, origin, replies);
  return main;
}

async function signInByPassword(m: MainPage): Promise<void> {
  await m.page.fill('#auth-email', 'user@vernel.test');
  await m.page.click('#auth-email-submit');
  await m.page.locator('#auth-step-password').waitFor();
  await m.page.fill('#auth-password', 'password123');
  await m.page.click('#auth-password-submit');
  await m.page.locator('#app-main').waitFor();
}

async function tokenInPageStorage(m: MainPage, token: string): Promise<boolean> {
  return m.page.evaluate((tok) => {
    for (const store of [localStorage, sessionStorage]) {
      for (let i = 0; i < store.length; i++) {
        const k = store.key(i)!;
        if (k.includes(tok) || (store.getItem(k) ?? '').includes(tok)) return true;
      }
    }
    return false;
  }, token);
}

describe('sign-in gate', () => {
  it('signs in by password and shows the main view', async () => {
    const m = await open();
    await m.page.locator('#auth-step-email').waitFor();
    expect(await visible(m, 'app-main')).toBe(false);
    expect(await m.page.evaluate(() => document.activeElement?.id)).toBe('auth-email');

    await m.page.fill('#auth-email', '  User@Vernel.TEST ');
    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-step-password').waitFor();
    expect(await m.page.textContent('#auth-password-email')).toBe('user@vernel.test');
    expect(await visible(m, 'auth-step-email')).toBe(false);

    await m.page.fill('#auth-password', 'password123');
    await m.page.click('#auth-password-submit');
    await m.page.locator('#app-main').waitFor();
    expect(await visible(m, 'auth-gate')).toBe(false);
    expect(await m.page.textContent('#account-email')).toBe('user@vernel.test');
    expect(await m.page.textContent('#status .status__label')).toBe('готов слушать');
    await m.page.waitForFunction(() => document.getElementById('app-version')?.textContent === 'v2.0.0-73');

    const [session] = (await m.invokes('set_auth_session')) as Array<{ token: string; email: string }>;
    expect(session.email).toBe('user@vernel.test');
    const tokens = (await svc.state()).tokens as Record<string, string>;
    expect(tokens[session.token]).toBe('user@vernel.test');
    expect(await tokenInPageStorage(m, session.token)).toBe(false);
    expect((await m.record()).console.some((l) => l.includes(session.token))).toBe(false);
  });

  it('signs in by an e-mailed code', async () => {
    const m = await open();
    await m.page.fill('#auth-email', 'new.person@vernel.test');
    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-step-code').waitFor();
    expect(await m.page.textContent('#auth-email-display')).toBe('new.person@vernel.test');
    const code = await svc.lastCode('new.person@vernel.test');
    await m.page.fill('#auth-code', code!);
    await m.page.click('#auth-code-submit');
    await m.page.locator('#app-main').waitFor();
    expect(await m.page.textContent('#account-email')).toBe('new.person@vernel.test');
    expect(await m.page.inputValue('#auth-code')).toBe('');
  });

  it('shows the service errors under the step that failed', async () => {
    const m = await open();
    await svc.script({ method: 'POST', path: '/auth/check-email', times: 1, reply: { status: 500, json: { error: '<b>down</b>' } } });
    await m.page.fill('#auth-email', 'user@vernel.test');
    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-email-error').waitFor();
    // Service text goes in as text, never as markup.
    expect(await m.page.textContent('#auth-email-error')).toBe('<b>down</b>');
    expect(await m.page.locator('#auth-email-error b').count()).toBe(0);
    expect(await m.page.textContent('#auth-email-submit')).toBe('Продолжить');
    expect(await m.page.isEnabled('#auth-email-submit')).toBe(true);

    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-step-password').waitFor();
    expect(await visible(m, 'auth-email-error')).toBe(false);
    await m.page.fill('#auth-password', 'nope');
    await m.page.click('#auth-password-submit');
    await m.page.waitForFunction(() => document.getElementById('auth-password-error')?.textContent === 'invalid email or password');
    expect(await visible(m, 'auth-password-error')).toBe(true);
    expect(await m.page.inputValue('#auth-password')).toBe('nope');
    expect(await visible(m, 'app-main')).toBe(false);
  });

  it('the code field refuses anything but six digits before a request is made', async () => {
    const m = await open();
    await m.page.fill('#auth-email', 'someone@vernel.test');
    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-step-code').waitFor();
    await m.page.fill('#auth-code', '12a4');
    await m.page.click('#auth-code-submit');
    await m.page.waitForTimeout(200);
    expect(await m.page.evaluate(() => (document.getElementById('auth-code') as HTMLInputElement).validity.valid)).toBe(false);
    expect(await svc.log({ method: 'POST', path: '/auth/verify' })).toEqual([]);
    // Behind the field's rules, the handler's own check.
    await m.page.evaluate(() => document.getElementById('auth-code-form')!.dispatchEvent(new Event('submit', { cancelable: true })));
    await m.page.waitForFunction(() => document.getElementById('auth-code-error')?.textContent === 'Код состоит из 6 цифр');
    expect(await svc.log({ method: 'POST', path: '/auth/verify' })).toEqual([]);
  });

  it('a deep link signs in from the code step without storing the session again', async () => {
    const m = await open();
    await m.page.fill('#auth-email', 'someone@vernel.test');
    await m.page.click('#auth-email-submit');
    await m.page.locator('#auth-step-code').waitFor();
    await m.deliver('auth-deep-link', { email: 'linked@vernel.test', token: 'test-token' });
    await m.page.locator('#app-main').waitFor();
    expect(await m.page.textContent('#account-email')).toBe('linked@vernel.test');
    expect(await m.invokes('set_auth_session')).toEqual([]);
    // The sign-in is complete: the hotkey now starts recordings.
    await m.page.waitForFunction(() => document.getElementById('app-version')?.textContent !== '');
    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
  });

  it('a stored session opens the main view at start; half a session shows the gate', async () => {
    const m = await open({ get_auth_token: { value: 'test-token' }, get_auth_email: { value: 'user@vernel.test' } });
    await m.page.locator('#app-main').waitFor();
    expect(await m.page.textContent('#account-email')).toBe('user@vernel.test');
    await m.page.context().close();

    for (const replies of [
      { get_auth_token: { value: 'test-token' }, get_auth_email: { value: null } },
      { get_auth_token: { value: '' }, get_auth_email: { value: 'user@vernel.test' } },
    ]) {
      const half = await open(replies);
      await half.page.locator('#auth-step-email').waitFor();
      expect(await visible(half, 'app-main')).toBe(false);
      await half.page.context().close();
    }
    main = undefined;
  });

  it('sign-out ends the session and shows the e-mail step with the last address', async () => {
    const m = await open();
    await signInByPassword(m);
    const [session] = (await m.invokes('set_auth_session')) as Array<{ token: string }>;
    await m.page.click('#logout-btn');
    await m.page.locator('#auth-step-email').waitFor();
    expect(await visible(m, 'app-main')).toBe(false);
    expect(await m.invokes('clear_auth_session')).toHaveLength(1);
    const [logout] = await svc.log({ method: 'POST', path: '/auth/logout' });
    expect(logout.headers.authorization).toBe(`Bearer ${session.token}`);
    expect(await m.page.inputValue('#auth-email')).toBe('user@vernel.test');
  });
});

describe('dictation', () => {
  async function signedIn(replies = {}): Promise<MainPage> {
    const m = await open({ get_auth_token: { value: 'test-token' }, get_auth_email: { value: 'user@vernel.test' }, ...replies });
    await m.page.locator('#app-main').waitFor();
    await m.page.waitForFunction(() => document.getElementById('app-version')?.textContent !== '');
    return m;
  }

  it('one press starts a recording and shows the overlay; the next stops it and stages the WAV', async () => {
    await svc.seed([{ email: 'user@vernel.test', password: 'password123', token: 'test-token' }]);
    const m = await signedIn();
    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
    await m.waitForState('recording');
    expect(await m.page.textContent('#status .status__label')).toBe('слушаю');

    const rec = await m.record();
    const order = rec.invokes.map(([c]) => c).filter((c) => ['is_recording', 'capture_target', 'start_recording', 'configure_overlay'].includes(c));
    expect(order).toEqual(['is_recording', 'capture_target', 'start_recording', 'configure_overlay']);
    const [target] = (await m.invokes('capture_target')) as Array<{ requestId: string }>;
    expect(target.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await m.invokes('start_recording')).toEqual([{ streaming: false }]);
    expect(rec.windowOps).toEqual([['overlay', 'show']]);
    expect(rec.console).toContain('[vernel] target captured: "" (pid=?)');

    await m.page.waitForFunction(() =>
      (window as unknown as { __fake: { emits: unknown[][] } }).__fake.emits.some((e) => e[1] === 'overlay-concurrent'),
    );
    const toOverlay = (await m.emitsTo('overlay')) as Array<[string, unknown]>;
    expect(toOverlay).toContainEqual(['overlay-state', { state: 'recording', text: '' }]);
    expect(toOverlay).toContainEqual(['overlay-visible', true]);
    expect(toOverlay).toContainEqual(['overlay-style', { style: 'clean' }]);
    // The test account may run 2 at once and runs none: this one makes 1.
    expect(toOverlay).toContainEqual(['overlay-concurrent', { used: 1, cap: 2 }]);
    const [preflight] = await svc.log({ method: 'GET', path: '/api/quota/preflight' });
    expect(preflight.headers).toMatchObject({ authorization: 'Bearer test-token', 'x-platform': 'linux', 'x-device-model': 'Test Box' });

    await m.deliver('hotkey-pressed');
    await m.waitForLog('[' + target.requestId.slice(0, 8) + '] staged pending 1700000000000-000000001');
    await m.waitForState('idle');
    const after = await m.record();
    expect(after.windowOps).toEqual([['overlay', 'show'], ['overlay', 'hide']]);
    expect(after.console).toContain('[vernel] captured 6000 bytes WAV total');
    const [saved] = (await m.invokes('pending_save')) as Array<{ wav: number[]; style: string }>;
    expect(saved.style).toBe('clean');
    expect(saved.wav).toHaveLength(6000);
    expect(saved.wav.slice(0, 3)).toEqual([0, 1, 2]);
    const hideEvents = (await m.emitsTo('overlay')) as Array<[string, unknown]>;
    expect(hideEvents).toContainEqual(['overlay-visible', false]);
    expect(hideEvents.at(-1)).toEqual(['overlay-state', { state: 'idle', text: '' }]);
  });

  it('a recording under 4,000 bytes is dropped without a trace', async () => {
    const m = await signedIn({ stop_recording: { value: Array.from({ length: 3999 }, () => 0) } });
    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
    await m.deliver('hotkey-pressed');
    await m.waitForLog('too short — skipping');
    await m.waitForInvoke('cancel_target');
    await m.waitForState('idle');
    expect(await m.invokes('pending_save')).toEqual([]);
    const [target] = (await m.invokes('capture_target')) as Array<{ requestId: string }>;
    expect(await m.invokes('cancel_target')).toEqual([{ requestId: target.requestId }]);
  });

  it('a failing start leaves the machine idle, stops the recorder and shows no overlay', async () => {
    const m = await signedIn({ start_recording: { error: 'open input: no device' } });
    await m.deliver('hotkey-pressed');
    await m.waitForLog('start failed: open input: no device');
    await m.waitForInvoke('stop_recording');
    const rec = await m.record();
    expect(rec.windowOps).toEqual([]);
    expect(await m.page.textContent('#status .status__label')).toBe('готов слушать');
  });

  it('a press right after a stop counts as a stop; the first hide gives way and nothing new starts', async () => {
    const m = await signedIn();
    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
    await m.deliver('hotkey-pressed');
    await m.waitForInvoke('stop_recording');
    await m.setReply('stop_recording', { error: 'not recording' });
    await m.page.waitForTimeout(100);
    await m.deliver('hotkey-pressed');
    await m.waitForLog('stop_recording failed: not recording');
    await m.waitForLog('overlay hide superseded by a newer show — skipping hide');
    await m.waitForLog('overlay hidden');
    await m.waitForState('idle');
    await m.waitForInvoke('pending_save');
    expect(await m.invokes('capture_target')).toHaveLength(1);
    expect((await m.record()).windowOps).toEqual([['overlay', 'show'], ['overlay', 'hide']]);
  });

  it('cancel from the overlay drops the audio; while idle it does nothing', async () => {
    const m = await signedIn();
    await m.deliver('overlay-cancel', {});
    await m.page.waitForTimeout(100);
    expect(await m.invokes('stop_recording')).toEqual([]);

    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
    await m.deliver('overlay-cancel', {});
    await m.waitForLog('recording cancelled by user');
    expect(await m.page.textContent('#toast-container .toast__title')).toBe('Запись отменена');
    await m.waitForState('idle');
    const [target] = (await m.invokes('capture_target')) as Array<{ requestId: string }>;
    expect(await m.invokes('cancel_target')).toEqual([{ requestId: target.requestId }]);
    expect(await m.invokes('pending_save')).toEqual([]);
  });

  it('a style chosen in the overlay is stored and sent back; a retired style is rewritten', async () => {
    const m = await signedIn({ get_style: { value: 'telegram' } });
    await m.waitForInvoke('set_style');
    expect(await m.invokes('set_style')).toEqual([{ style: 'clean' }]);
    await m.setReply('get_style', { value: 'email' });
    await m.deliver('overlay-set-style', { style: 'email' });
    await m.waitForLog('overlay style → email');
    await m.page.waitForFunction(() =>
      (window as unknown as { __fake: { emits: unknown[][] } }).__fake.emits.some((e) => e[1] === 'overlay-style'),
    );
    expect(await m.emitsTo('overlay', 'overlay-style')).toEqual([{ style: 'email' }]);
    await m.deliver('overlay-set-style', { style: '' });
    await m.page.waitForTimeout(100);
    expect(await m.invokes('set_style')).toHaveLength(2);
  });

  it('signing out and in again attaches the listeners once: one press, one recording', async () => {
    const m = await signedIn();
    await m.page.click('#logout-btn');
    await m.page.locator('#auth-step-email').waitFor();
    await signInByPassword(m);
    await m.page.waitForFunction(() => document.getElementById('app-version')?.textContent !== '');
    await m.page.waitForTimeout(100);
    expect(await m.listenerCount('hotkey-pressed')).toBe(1);
    expect(await m.listenerCount('overlay-cancel')).toBe(1);
    await m.deliver('hotkey-pressed');
    await m.waitForLog('recording started');
    await m.page.waitForTimeout(100);
    expect(await m.invokes('capture_target')).toHaveLength(1);
    // The logout button acts once too.
    await m.setReply('clear_auth_session', { value: null });
    await m.page.click('#logout-btn');
    await m.page.locator('#auth-step-email').waitFor();
    await m.page.waitForTimeout(100);
    expect(await m.invokes('clear_auth_session')).toHaveLength(2);
  });

  it('the hotkey does nothing before the first sign-in', async () => {
    const m = await open();
    await m.page.locator('#auth-step-email').waitFor();
    expect(await m.listenerCount('hotkey-pressed')).toBe(0);
  });
});
