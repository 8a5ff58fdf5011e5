// Pop-up notifications in #toast-container (the component Toasts).
import { log } from './log';

export type ToastKind = 'success' | 'info' | 'warn' | 'error';

export interface ToastOptions {
  kind?: ToastKind;
  title: string;
  message?: string;
  /** Time on screen; absent means the default, null keeps it until closed. */
  durationMs?: number | null;
}

export const TOAST_DEFAULT_MS = 3500;
// Removal does not wait for animationend longer than this (the leave
// animation takes 0.2 s; a page without animations never fires the event).
const LEAVE_FALLBACK_MS = 400;

export const TOAST_ICONS: Readonly<Record<ToastKind, string>> = Object.freeze({
  success: '✓',
  info: 'i',
  warn: '!',
  error: '×',
});

function kindOf(kind: unknown): ToastKind {
  return typeof kind === 'string' && Object.hasOwn(TOAST_ICONS, kind) ? (kind as ToastKind) : 'info';
}

function dismiss(toast: HTMLElement): void {
  if (!toast.isConnected || toast.classList.contains('toast--leaving')) return;
  toast.classList.add('toast--leaving');
  const remove = () => toast.remove();
  toast.addEventListener('animationend', remove, { once: true });
  setTimeout(remove, LEAVE_FALLBACK_MS);
}

function textElement(tag: string, className: string, text: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = className;
  el.textContent = text;
  return el;
}

export function showToast(options: ToastOptions): void {
  const { title, message } = options;
  const container = typeof document === 'undefined' ? null : document.getElementById('toast-container');
  if (!container) {
    log(`(toast) ${title}${message ? `: ${message}` : ''}`);
    return;
  }
  const kind = kindOf(options.kind);
  const toast = document.createElement('div');
  toast.className = `toast toast--${kind}`;

  const icon = textElement('span', 'toast__icon', TOAST_ICONS[kind]);
  icon.setAttribute('aria-hidden', 'true');
  const body = document.createElement('div');
  body.className = 'toast__body';
  body.append(textElement('div', 'toast__title', title));
  if (message) body.append(textElement('div', 'toast__message', message));
  toast.append(icon, body);

  if (options.durationMs === null) {
    const close = textElement('button', 'toast__close', '✕');
    close.setAttribute('type', 'button');
    close.setAttribute('aria-label', '✕');
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      dismiss(toast);
    });
    toast.append(close);
  } else {
    toast.addEventListener('click', () => dismiss(toast));
    setTimeout(() => dismiss(toast), options.durationMs ?? TOAST_DEFAULT_MS);
  }
  container.append(toast);
}
