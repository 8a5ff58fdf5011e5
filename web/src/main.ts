// The main window: start-up, the choice between the sign-in gate and the main
// view, and the wiring that follows a sign-in.
import './styles/main.css';
import { getVersion, invoke, listen } from './shell';
import { log } from './log';
import { applyI18n } from './i18n';
import { errorText, loadClientMeta } from './api';
import { setSessionToken, setupAuthForms, showAuthGate, showMainView, signOut } from './auth';
import { cancelDictation, onHotkeyPressed, sendOverlayStyle, setDictationState } from './dictation';
import { normalizeStyle } from './style';

interface DeepLinkSignIn {
  email: string;
  token: string;
}

let signedInBefore = false;

async function attachOnce(): Promise<void> {
  await listen('hotkey-pressed', onHotkeyPressed);
  await listen<{ style?: unknown }>('overlay-set-style', (e) => void onOverlaySetStyle(e.payload?.style));
  await listen('overlay-cancel', () => void cancelDictation());
  await listen<{ msg?: unknown }>('chip-log', (e) => log(String(e.payload?.msg ?? '')));
  document.getElementById('logout-btn')?.addEventListener('click', () => void signOut());
}

async function onOverlaySetStyle(style: unknown): Promise<void> {
  if (typeof style !== 'string' || style === '') return;
  try {
    await invoke('set_style', { style });
    log(`overlay style → ${style}`);
  } catch (e) {
    log(`overlay set_style failed: ${errorText(e)}`);
  }
  // The overlay shows what is really stored.
  await sendOverlayStyle();
}

async function loadStyle(): Promise<void> {
  try {
    const stored = await invoke<string>('get_style');
    const style = normalizeStyle(stored);
    if (style !== stored) await invoke('set_style', { style }).catch(() => {});
  } catch (e) {
    log(`failed to load style: ${errorText(e)}`);
  }
}

async function showVersion(): Promise<void> {
  const versionEl = document.getElementById('app-version');
  try {
    const version = await getVersion();
    if (versionEl) versionEl.textContent = `v${version}`;
  } catch (e) {
    log(`failed to load app version: ${errorText(e)}`);
    if (versionEl) versionEl.textContent = '—';
  }
}

export async function afterSignIn(): Promise<void> {
  try {
    if (!signedInBefore) {
      signedInBefore = true;
      await attachOnce();
    }
    await loadStyle();
    await showVersion();
  } catch (e) {
    log(`after sign-in failed: ${errorText(e)}`);
  }
}

function signedIn(token: string, email: string): void {
  setSessionToken(token);
  showMainView(email);
  void afterSignIn();
}

async function startUp(): Promise<void> {
  applyI18n();
  setDictationState('idle');
  void loadClientMeta();
  setupAuthForms(() => void afterSignIn());
  void listen<DeepLinkSignIn>('auth-deep-link', (e) => {
    const { token, email } = e.payload ?? ({} as Partial<DeepLinkSignIn>);
    if (typeof token === 'string' && token && typeof email === 'string') signedIn(token, email);
  });
  let token: string | null = null;
  let email: string | null = null;
  try {
    token = await invoke<string | null>('get_auth_token');
    email = await invoke<string | null>('get_auth_email');
  } catch (e) {
    log(`stored session unavailable: ${errorText(e)}`);
  }
  if (token && email) signedIn(token, email);
  else showAuthGate();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', () => void startUp(), { once: true });
} else {
  void startUp();
}
