import { describe, expect, it, vi } from 'vitest';
import { installPage, until, useTestService, DEAD_BASE, type FakeDocument } from './signin-support';

type Auth = typeof import('../../src/auth');

const svc = useTestService();

interface Gate {
  auth: Auth;
  doc: FakeDocument;
  page: ReturnType<typeof installPage>;
  signedIn: () => number;
  /** Types into a field and submits its form; resolves once the step is done. */
  submit(step: 'email' | 'password' | 'code', text: string): Promise<{ defaultPrevented: boolean }>;
  visibleStep(): string | null;
  error(step: string): string | null;
}

async function openGate(apiBase = svc.baseUrl): Promise<Gate> {
  vi.resetModules();
  const page = installPage(apiBase);
  const auth = await import('../../src/auth');
  let signedIn = 0;
  auth.setupAuthForms(() => {
    signedIn += 1;
  });
  auth.showAuthGate();
  const doc = page.doc;
  return {
    auth,
    doc,
    page,
    signedIn: () => signedIn,
    async submit(step, text) {
      doc.el(`auth-${step}`).value = text;
      const button = doc.el(`auth-${step}-submit`);
      const ev = doc.el(`auth-${step}-form`).fire('submit');
      await new Promise((r) => setTimeout(r, 0));
      await until(() => !button.disabled, `${step} step to finish`);
      return ev;
    },
    visibleStep() {
      const shown = ['email', 'password', 'code'].filter((s) => !doc.el(`auth-step-${s}`).hidden);
      return shown.length === 1 ? shown[0] : null;
    },
    error(step) {
      const line = doc.el(`auth-${step}-error`);
      return line.hidden ? null : line.textContent;
    },
  };
}

function expectSignedIn(g: Gate, email: string) {
  expect(g.doc.el('auth-gate').hidden).toBe(true);
  expect(g.doc.el('app-main').hidden).toBe(false);
  expect(g.doc.el('account-email').textContent).toBe(email);
  expect(g.signedIn()).toBe(1);
}

function expectTokenNowhere(g: Gate, token: string) {
  for (const store of [g.page.local, g.page.session]) {
    for (const [k, v] of store.map) expect(`${k}=${v}`).not.toContain(token);
  }
  for (const line of g.page.logLines) expect(line).not.toContain(token);
}

describe('sign-in by password', () => {
  it('takes a trimmed, lower-case address to the password step and signs in', async () => {
    const g = await openGate();
    expect(g.visibleStep()).toBe('email');
    expect(g.doc.focusedId).toBe('auth-email');

    const ev = await g.submit('email', '  User@Vernel.TEST ');
    expect(ev.defaultPrevented).toBe(true);
    expect(g.visibleStep()).toBe('password');
    expect(g.doc.focusedId).toBe('auth-password');
    expect(g.doc.el('auth-password-email').textContent).toBe('user@vernel.test');
    const [check] = await svc.log({ path: '/auth/check-email' });
    expect(check.json).toEqual({ email: 'user@vernel.test' });
    expect(g.doc.el('auth-email-submit').textContent).toBe('Продолжить');

    await g.submit('password', 'password123');
    const [login] = await svc.log({ path: '/auth/login' });
    expect(login.json).toEqual({ email: 'user@vernel.test', password: 'password123' });
    expect(Object.keys(login.headers).filter((k) => k.startsWith('x-'))).toEqual([]);
    const token = g.auth.sessionToken;
    expect(token).toBeTruthy();
    expect(g.page.shell.calls('set_auth_session')).toEqual([{ token, email: 'user@vernel.test' }]);
    expectSignedIn(g, 'user@vernel.test');
    expect(g.doc.el('auth-password').value).toBe('');
    expect(g.doc.el('auth-password-submit').textContent).toBe('Войти');
    expectTokenNowhere(g, token!);
  });

  it('shows the service error and keeps the password on a refused login', async () => {
    const g = await openGate();
    await g.submit('email', 'user@vernel.test');
    await g.submit('password', 'wrong password ');
    expect(g.error('password')).toBe('invalid email or password');
    expect(g.visibleStep()).toBe('password');
    expect(g.doc.el('auth-password').value).toBe('wrong password ');
    expect(g.auth.sessionToken).toBeNull();
    expect(g.page.shell.calls('set_auth_session')).toEqual([]);
    // A new submit clears the old error first.
    await g.submit('password', 'password123');
    expect(g.error('password')).toBeNull();
    expectSignedIn(g, 'user@vernel.test');
  });

  it('a login answered 200 without a token fails with "HTTP 200"', async () => {
    const g = await openGate();
    await g.submit('email', 'user@vernel.test');
    await svc.script({ method: 'POST', path: '/auth/login', times: 1, reply: { status: 200, json: { user: { email: 'user@vernel.test' } } } });
    await g.submit('password', 'password123');
    expect(g.error('password')).toBe('HTTP 200');
    expect(g.signedIn()).toBe(0);
  });

  it('a failing set_auth_session keeps the gate and shows its text', async () => {
    const g = await openGate();
    g.page.shell.handlers.set_auth_session = () => {
      throw new Error('save settings: Read-only file system');
    };
    await g.submit('email', 'user@vernel.test');
    await g.submit('password', 'password123');
    expect(g.error('password')).toBe('save settings: Read-only file system');
    expect(g.doc.el('auth-gate').hidden).toBe(false);
    expect(g.doc.el('app-main').hidden).toBe(true);
    expect(g.signedIn()).toBe(0);
  });

  it('"auth-use-code" sends a code; its failure shows under the password', async () => {
    const g = await openGate();
    await g.submit('email', 'user@vernel.test');
    await svc.script({ method: 'POST', path: '/auth/request', times: 1, reply: { status: 503, json: { error: 'mail is down' } } });
    g.doc.el('auth-use-code').fire('click');
    await until(() => g.error('password') !== null, 'the error line');
    expect(g.error('password')).toBe('mail is down');
    expect(g.visibleStep()).toBe('password');

    g.doc.el('auth-use-code').fire('click');
    await until(() => g.visibleStep() === 'code', 'the code step');
    expect(g.error('password')).toBeNull();
    expect(g.doc.el('auth-email-display').textContent).toBe('user@vernel.test');
    expect(await svc.lastCode('user@vernel.test')).toMatch(/^\d{6}$/);
  });

  it('going back from the password step empties the address in use and the password', async () => {
    const g = await openGate();
    await g.submit('email', 'user@vernel.test');
    g.doc.el('auth-password').value = 'half typed';
    g.doc.el('auth-back-from-password').fire('click');
    expect(g.visibleStep()).toBe('email');
    expect(g.auth.signInEmail).toBe('');
    expect(g.doc.el('auth-password').value).toBe('');
    expect(g.doc.el('auth-email').value).toBe('user@vernel.test');
  });
});

describe('sign-in by e-mailed code', () => {
  it('an account without a password goes straight to the code step, then signs in', async () => {
    const g = await openGate();
    // A slow code request shows the busy label on the e-mail step's button.
    await svc.script({ method: 'POST', path: '/auth/request', times: 1, reply: { delayMs: 300 } });
    g.doc.el('auth-email').value = 'New.Person@Vernel.test';
    g.doc.el('auth-email-form').fire('submit');
    await svc.waitForRequests({ path: '/auth/request' });
    expect(g.doc.el('auth-email-submit').disabled).toBe(true);
    expect(g.doc.el('auth-email-submit').textContent).toBe('Проверяем…');
    await until(() => g.visibleStep() === 'code', 'the code step');
    expect(g.doc.el('auth-email-submit').textContent).toBe('Продолжить');
    expect(g.doc.el('auth-email-display').textContent).toBe('new.person@vernel.test');

    const code = await svc.lastCode('new.person@vernel.test');
    await g.submit('code', ` ${code} `);
    const [verify] = await svc.log({ path: '/auth/verify' });
    expect(verify.json).toEqual({ email: 'new.person@vernel.test', code });
    expectSignedIn(g, 'new.person@vernel.test');
    expect(g.doc.el('auth-code').value).toBe('');
    expectTokenNowhere(g, g.auth.sessionToken!);
  });

  it('a code that is not six digits sends nothing', async () => {
    const g = await openGate();
    await g.submit('email', 'someone@vernel.test');
    for (const bad of ['12345', '1234567', '12a456', '']) {
      await g.submit('code', bad);
      expect(g.error('code')).toBe('Код состоит из 6 цифр');
    }
    expect(await svc.log({ path: '/auth/verify' })).toEqual([]);
  });

  it('a wrong code shows the service error and keeps the field', async () => {
    await svc.config({ fixedCode: '424242' });
    const g = await openGate();
    await g.submit('email', 'someone@vernel.test');
    await g.submit('code', '000000');
    expect(g.error('code')).toBe('invalid or expired code');
    expect(g.doc.el('auth-code').value).toBe('000000');
  });

  it('going back from the code step empties the code and keeps the address field', async () => {
    const g = await openGate();
    await g.submit('email', 'someone@vernel.test');
    g.doc.el('auth-code').value = '123';
    g.doc.el('auth-back').fire('click');
    expect(g.visibleStep()).toBe('email');
    expect(g.doc.el('auth-code').value).toBe('');
    expect(g.doc.el('auth-email').value).toBe('someone@vernel.test');
    expect(g.auth.signInEmail).toBe('');
  });

  it('a late answer after going back still signs in', async () => {
    const g = await openGate();
    await g.submit('email', 'someone@vernel.test');
    const code = await svc.lastCode('someone@vernel.test');
    await svc.script({ method: 'POST', path: '/auth/verify', times: 1, reply: { delayMs: 300 } });
    g.doc.el('auth-code').value = code!;
    g.doc.el('auth-code-form').fire('submit');
    await svc.waitForRequests({ path: '/auth/verify' });
    g.doc.el('auth-back').fire('click');
    await until(() => g.signedIn() === 1, 'the late sign-in');
    expectSignedIn(g, 'someone@vernel.test');
  });
});

describe('failures of the e-mail step', () => {
  it.each([
    [{ status: 500, json: { error: 'database on fire' } }, 'database on fire'],
    [{ status: 500 }, 'HTTP 500'],
    [{ status: 502, text: '<html>bad gateway</html>' }, 'HTTP 502'],
    [{ status: 500, json: { error: 17 } }, 'HTTP 500'],
  ])('a check answered %j shows %j', async (reply, shown) => {
    const g = await openGate();
    await svc.script({ method: 'POST', path: '/auth/check-email', times: 1, reply });
    await g.submit('email', 'user@vernel.test');
    expect(g.error('email')).toBe(shown);
    expect(g.visibleStep()).toBe('email');
    expect(g.auth.signInEmail).toBe('');
  });

  it('an unreachable service shows the web view\'s own message', async () => {
    const g = await openGate(DEAD_BASE);
    await g.submit('email', 'user@vernel.test');
    expect(g.error('email')).toBe('fetch failed');
  });

  it('a reply whose "error" sits on the prototype chain is not taken for a message', async () => {
    const g = await openGate();
    await svc.script({ method: 'POST', path: '/auth/check-email', times: 1, reply: { status: 500, text: '{"__proto__":{"error":"injected"}}' } });
    await g.submit('email', 'user@vernel.test');
    expect(g.error('email')).toBe('HTTP 500');
  });
});

describe('sign-out', () => {
  async function signedInGate(apiBase?: string): Promise<Gate> {
    const g = await openGate(apiBase);
    g.auth.setSessionToken('test-token');
    g.auth.showMainView('user@vernel.test');
    return g;
  }

  it('ends the session at the service, forgets the token and shows the e-mail step', async () => {
    const g = await signedInGate();
    await g.auth.signOut();
    const [logout] = await svc.log({ path: '/auth/logout' });
    expect(logout.headers.authorization).toBe('Bearer test-token');
    expect(logout.headers).not.toHaveProperty('x-app-version');
    expect(g.auth.sessionToken).toBeNull();
    expect(g.page.shell.calls('clear_auth_session')).toHaveLength(1);
    expect(g.doc.el('auth-gate').hidden).toBe(false);
    expect(g.doc.el('app-main').hidden).toBe(true);
    expect(g.visibleStep()).toBe('email');
  });

  it('with the service unreachable and clear_auth_session failing still shows the gate', async () => {
    const g = await signedInGate(DEAD_BASE);
    g.page.shell.handlers.clear_auth_session = () => {
      throw new Error('save settings: disk full');
    };
    await g.auth.signOut();
    expect(g.auth.sessionToken).toBeNull();
    expect(g.page.logLines).toContain('[vernel] clear_auth_session failed: save settings: disk full');
    expect(g.doc.el('auth-gate').hidden).toBe(false);
  });

  it('keeps the address typed last in the e-mail field', async () => {
    const g = await openGate();
    await g.submit('email', 'user@vernel.test');
    await g.submit('password', 'password123');
    await g.auth.signOut();
    expect(g.doc.el('auth-email').value).toBe('user@vernel.test');
  });
});

it('wires the forms once however often it is set up', async () => {
  const g = await openGate();
  g.auth.setupAuthForms(() => {});
  for (const id of ['auth-email-form', 'auth-password-form', 'auth-code-form']) {
    expect(g.doc.el(id).listenerCount('submit')).toBe(1);
  }
  for (const id of ['auth-use-code', 'auth-back-from-password', 'auth-back']) {
    expect(g.doc.el(id).listenerCount('click')).toBe(1);
  }
});
