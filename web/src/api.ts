// The one road to the transcription service: bearer token, client identity
// headers, sign-out on 401; also the text form of failures and which of them
// count as network trouble.
import { invoke } from './shell';
import { log } from './log';
import { sessionToken, signOut } from './auth';

// Same default as the build's VERNEL_API_BASE; a build outside CMake gets it too.
const DEFAULT_API_BASE = 'https://api.vernel.app';

export const API_BASE: string = (import.meta.env.VITE_API_BASE || DEFAULT_API_BASE).replace(/\/+$/, '');

export const DEVICE_ID_KEY = 'vernel_device_id';
const IDENTITY_MAX_CHARS = 80;

/** `client_meta`'s reply. */
export interface ClientMeta {
  app_version: string;
  platform: string;
  arch: string;
  os_version: string;
  device_model: string;
}

export interface ClientIdentity extends ClientMeta {
  device_id: string;
  locale: string;
}

export let clientIdentity: ClientIdentity | null = null;

/** Printable ASCII only, trimmed, then cut: header values must survive any HTTP stack. */
export function cleanIdentityValue(value: unknown): string {
  if (typeof value !== 'string') return '';
  return value.replace(/[^\x20-\x7e]/g, '').trim().slice(0, IDENTITY_MAX_CHARS);
}

/**
 * The display form of a failure: "Kind: message". An IPC rejection is the
 * command's bare error text.
 */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error || (typeof e === 'object' && e !== null && 'name' in e && 'message' in e)) {
    const { name, message } = e as { name: unknown; message: unknown };
    return `${String(name)}: ${String(message)}`;
  }
  return String(e);
}

/** The part of a failure's text after its kind name. */
export function errorMessage(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error || (typeof e === 'object' && e !== null && 'message' in e)) {
    return String((e as { message: unknown }).message);
  }
  return String(e);
}

/** The failure for an unsuccessful reply: "<status>: <body>". */
export async function replyFailure(reply: Response): Promise<Error> {
  let body = '';
  try {
    body = await reply.text();
  } catch {
    // The status alone still tells what happened.
  }
  return new Error(`${reply.status}: ${body}`);
}

function readDeviceId(): string {
  let id: string | null = null;
  try {
    id = localStorage.getItem(DEVICE_ID_KEY);
  } catch {
    // Unreadable storage counts as no id.
  }
  if (id) return id;
  const made = crypto.randomUUID();
  try {
    localStorage.setItem(DEVICE_ID_KEY, made);
  } catch {
    // The id then serves this page only.
  }
  return made;
}

export async function loadClientMeta(): Promise<void> {
  let meta: Partial<ClientMeta> | null;
  try {
    meta = await invoke<Partial<ClientMeta> | null>('client_meta');
  } catch (e) {
    log(`client meta unavailable: ${errorText(e).slice(0, 60)}`);
    return;
  }
  const deviceId = readDeviceId();
  const id: ClientIdentity = {
    app_version: cleanIdentityValue(meta?.app_version),
    platform: cleanIdentityValue(meta?.platform),
    arch: cleanIdentityValue(meta?.arch),
    os_version: cleanIdentityValue(meta?.os_version),
    device_model: cleanIdentityValue(meta?.device_model),
    device_id: cleanIdentityValue(deviceId),
    locale: cleanIdentityValue(globalThis.navigator?.language ?? ''),
  };
  clientIdentity = id;
  log(
    `client meta: ${id.app_version} ${id.platform}/${id.arch} ${id.os_version}` +
      (id.device_model ? ` ${id.device_model}` : ''),
  );
}

export interface ApiFetchOptions {
  method?: string;
  body?: BodyInit | null;
  headers?: HeadersInit;
  signal?: AbortSignal | null;
}

function identityHeaders(headers: Headers, id: ClientIdentity): void {
  // [header, value, sent even when empty]
  const table: ReadonlyArray<readonly [string, string, boolean]> = [
    ['X-App-Version', id.app_version, true],
    ['X-Platform', id.platform, true],
    ['X-OS-Version', id.os_version, false],
    ['X-Arch', id.arch, false],
    ['X-Device-Model', id.device_model, false],
    ['X-Device-Id', id.device_id, true],
    ['X-Locale', id.locale, false],
  ];
  for (const [name, value, always] of table) {
    if (always || value) headers.set(name, value);
  }
}

/** Sends a request to the service; the reply comes back unread, whatever its status but 401. */
export async function apiFetch(path: string, options: ApiFetchOptions = {}): Promise<Response> {
  const token = sessionToken;
  if (token === null) throw new Error('not signed in');
  const headers = new Headers(options.headers);
  headers.set('Authorization', `Bearer ${token}`);
  if (clientIdentity) identityHeaders(headers, clientIdentity);
  const reply = await fetch(API_BASE + path, {
    method: options.method ?? 'GET',
    body: options.body ?? null,
    headers,
    signal: options.signal ?? null,
  });
  if (reply.status === 401) {
    log('session expired — please sign in again');
    await signOut();
    throw new Error('session expired');
  }
  return reply;
}

// Transport failures and aborts as the engines word them: Chromium, Firefox,
// Node, and WebKit, which says only "Load failed" here and the system's
// URL-loading texts on other ports.
const NETWORK_ERROR_MARKERS = [
  'Failed to fetch',
  'NetworkError',
  'ECONNREFUSED',
  'ENOTFOUND',
  'signal is aborted',
  'AbortError',
  'operation was aborted',
  'TimeoutError',
  'fetch failed',
  'stream connection dropped',
  'Load failed',
  'Could not connect to the server',
  'The network connection was lost',
  'hostname could not be found',
  'The request timed out',
  'Internet connection appears to be offline',
].map((m) => m.toLowerCase());

export function isNetworkError(text: string): boolean {
  const lower = String(text).toLowerCase();
  return NETWORK_ERROR_MARKERS.some((m) => lower.includes(m));
}
