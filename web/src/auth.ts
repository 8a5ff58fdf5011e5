// The sign-in gate (password or e-mailed code), sign-in from a deep link, and
// sign-out. The token lives in this page's memory and in the native session
// only: no page storage and no log line ever holds it.
import { invoke } from './shell';
import { log } from './log';
import { t } from './i18n';
import { API_BASE, errorMessage, errorText } from './api';

export type AuthStep = 'email' | 'password' | 'code';

export let sessionToken: string | null = null;
export let signInEmail = '';

export function setSessionToken(token: string | null): void {
  sessionToken = token;
}

// Runs after each sign-in that the gate completes; the page controller sets it.
let afterSignInHook: () => void = () => {};

const STEPS: readonly AuthStep[] = ['email', 'password', 'code'];
const CODE_PATTERN = /^[0-9]{6}$/;

function el<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

function field(id: string): HTMLInputElement | null {
  return el<HTMLInputElement>(id);
}

function setHidden(id: string, hidden: boolean): void {
  const node = el(id);
  if (node) node.hidden = hidden;
}

export function showAuthStep(step: AuthStep): void {
  for (const s of STEPS) setHidden(`auth-step-${s}`, s !== step);
  field(`auth-${step}`)?.focus();
}

export function showAuthGate(): void {
  setHidden('auth-gate', false);
  setHidden('app-main', true);
  showAuthStep('email');
}

export function showMainView(email: string): void {
  setHidden('auth-gate', true);
  setHidden('app-main', false);
  const account = el('account-email');
  if (account) account.textContent = email;
}

export function showAuthError(step: AuthStep, text: string): void {
  const line = el(`auth-${step}-error`);
  if (!line) return;
  line.textContent = text;
  line.hidden = false;
}

export function clearAuthErrors(): void {
  for (const s of STEPS) {
    const line = el(`auth-${s}-error`);
    if (!line) continue;
    line.textContent = '';
    line.hidden = true;
  }
}

/** A step's failure; its message is what the error line shows. */
class AuthFailure extends Error {}

interface AuthReply {
  status: number;
  ok: boolean;
  data: Record<string, unknown>;
}

function ownText(obj: Record<string, unknown>, key: string): string | null {
  if (!Object.hasOwn(obj, key)) return null;
  const v = obj[key];
  return typeof v === 'string' ? v : null;
}

function failureOf(reply: AuthReply): AuthFailure {
  return new AuthFailure(ownText(reply.data, 'error') || `HTTP ${reply.status}`);
}

async function postAuth(path: string, body: Record<string, string> | null, headers: Record<string, string>): Promise<AuthReply> {
  let reply: Response;
  let text = '';
  try {
    reply = await fetch(API_BASE + path, {
      method: 'POST',
      headers,
      body: body === null ? null : JSON.stringify(body),
    });
    text = await reply.text();
  } catch (e) {
    throw new AuthFailure(errorMessage(e));
  }
  let data: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) data = parsed as Record<string, unknown>;
  } catch {
    // Not JSON: an empty object.
  }
  return { status: reply.status, ok: reply.ok, data };
}

const postJson = (path: string, body: Record<string, string>) =>
  postAuth(path, body, { 'content-type': 'application/json' });

/** The session of a login or verify reply, or the step's failure. */
function sessionOf(reply: AuthReply): { token: string; email: string } {
  if (!reply.ok) throw failureOf(reply);
  const token = ownText(reply.data, 'token');
  const user = Object.hasOwn(reply.data, 'user') ? reply.data.user : null;
  const email =
    user !== null && typeof user === 'object' && !Array.isArray(user)
      ? ownText(user as Record<string, unknown>, 'email')
      : null;
  if (!token || email === null) throw new AuthFailure(`HTTP ${reply.status}`);
  return { token, email };
}

export async function requestCode(email: string): Promise<void> {
  const reply = await postJson('/auth/request', { email });
  if (!reply.ok) throw failureOf(reply);
  const display = el('auth-email-display');
  if (display) display.textContent = email;
  showAuthStep('code');
}

export async function completeSignIn(token: string, email: string): Promise<void> {
  sessionToken = token;
  await invoke('set_auth_session', { token, email });
  showMainView(email);
  afterSignInHook();
}

export async function signOut(): Promise<void> {
  const token = sessionToken;
  if (token !== null) {
    try {
      await postAuth('/auth/logout', null, { Authorization: `Bearer ${token}` });
    } catch {
      // Best effort: the local session ends either way.
    }
  }
  sessionToken = null;
  try {
    await invoke('clear_auth_session');
  } catch (e) {
    log(`clear_auth_session failed: ${errorText(e)}`);
  }
  showAuthGate();
}

/** Disables a submit button for the run of `work`, then restores its label. */
async function whileBusy(step: AuthStep, busyKey: string, idleKey: string, work: () => Promise<void>): Promise<void> {
  const button = el<HTMLButtonElement>(`auth-${step}-submit`);
  if (button) {
    button.disabled = true;
    button.textContent = t(busyKey);
  }
  try {
    await work();
  } catch (e) {
    showAuthError(step, errorMessage(e));
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = t(idleKey);
    }
  }
}

async function onEmailSubmit(): Promise<void> {
  clearAuthErrors();
  const email = (field('auth-email')?.value ?? '').trim().toLowerCase();
  if (!email) return;
  await whileBusy('email', 'auth_checking', 'auth_email_submit', async () => {
    const reply = await postJson('/auth/check-email', { email });
    if (!reply.ok) throw failureOf(reply);
    signInEmail = email;
    if (Object.hasOwn(reply.data, 'hasPassword') && reply.data.hasPassword === true) {
      const shown = el('auth-password-email');
      if (shown) shown.textContent = email;
      showAuthStep('password');
    } else {
      await requestCode(email);
    }
  });
}

async function onPasswordSubmit(): Promise<void> {
  clearAuthErrors();
  const input = field('auth-password');
  const password = input?.value ?? '';
  if (!password) return;
  await whileBusy('password', 'auth_signing_in', 'auth_password_submit', async () => {
    const session = sessionOf(await postJson('/auth/login', { email: signInEmail, password }));
    if (input) input.value = '';
    await completeSignIn(session.token, session.email);
  });
}

async function onCodeSubmit(): Promise<void> {
  clearAuthErrors();
  const input = field('auth-code');
  const code = (input?.value ?? '').trim();
  if (!CODE_PATTERN.test(code)) {
    showAuthError('code', t('auth_code_error'));
    return;
  }
  await whileBusy('code', 'auth_checking', 'auth_code_submit', async () => {
    const session = sessionOf(await postJson('/auth/verify', { email: signInEmail, code }));
    if (input) input.value = '';
    await completeSignIn(session.token, session.email);
  });
}

async function onUseCode(): Promise<void> {
  if (!signInEmail) return;
  clearAuthErrors();
  try {
    await requestCode(signInEmail);
  } catch (e) {
    showAuthError('password', errorMessage(e));
  }
}

function backToEmail(fieldId: string): void {
  signInEmail = '';
  clearAuthErrors();
  const input = field(fieldId);
  if (input) input.value = '';
  showAuthStep('email');
}

function onSubmit(formId: string, handler: () => Promise<void>): void {
  el(formId)?.addEventListener('submit', (event) => {
    event.preventDefault();
    void handler();
  });
}

function onClick(id: string, handler: () => void | Promise<void>): void {
  el(id)?.addEventListener('click', () => void handler());
}

let formsWired = false;

/** Wires the gate once per page; `afterSignIn` runs after each sign-in the gate completes. */
export function setupAuthForms(afterSignIn: () => void): void {
  afterSignInHook = afterSignIn;
  if (formsWired) return;
  formsWired = true;
  onSubmit('auth-email-form', onEmailSubmit);
  onSubmit('auth-password-form', onPasswordSubmit);
  onSubmit('auth-code-form', onCodeSubmit);
  onClick('auth-use-code', onUseCode);
  onClick('auth-back-from-password', () => backToEmail('auth-password'));
  onClick('auth-back', () => backToEmail('auth-code'));
}
