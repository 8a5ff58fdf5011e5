// Builds the pages against a given service address, serves them from
// 127.0.0.1 and opens them in Chromium with a fake window.__shell that
// records every command, emit and window operation and can deliver events.
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium, type Browser, type Page } from 'playwright-core';

const WEB_DIR = fileURLToPath(new URL('../..', import.meta.url));

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

export async function buildPages(apiBase: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'vernel-pages-'));
  const before = process.env.VITE_API_BASE;
  process.env.VITE_API_BASE = apiBase;
  try {
    await build({
      root: WEB_DIR,
      configFile: join(WEB_DIR, 'vite.config.ts'),
      logLevel: 'warn',
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    if (before === undefined) delete process.env.VITE_API_BASE;
    else process.env.VITE_API_BASE = before;
  }
  return outDir;
}

export async function serveDir(dir: string): Promise<{ server: Server; origin: string }> {
  const root = normalize(dir + sep);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const addr = server.address();
  if (!addr || typeof addr === 'string') throw new Error('no address');
  return { server, origin: `http://127.0.0.1:${addr.port}` };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

/** A command's canned answer: a value, or a rejection with the given text. */
export type Reply = { value: unknown } | { error: string };

export const DEFAULT_REPLIES: Record<string, Reply> = {
  get_auth_token: { value: null },
  get_auth_email: { value: null },
  set_auth_session: { value: null },
  clear_auth_session: { value: null },
  client_meta: {
    value: { app_version: '2.0.0-73', platform: 'linux', arch: 'x86_64', os_version: 'Debian 12', device_model: 'Test Box' },
  },
  is_recording: { value: false },
  capture_target: { value: { request_id: '', pid: null, window_title: '' } },
  start_recording: { value: null },
  // A WAV long enough to be kept.
  stop_recording: { value: Array.from({ length: 6000 }, (_, i) => i % 256) },
  cancel_target: { value: null },
  configure_overlay: { value: null },
  get_style: { value: 'clean' },
  set_style: { value: null },
  get_hotkey: { value: 'F5' },
  pending_save: { value: '1700000000000-000000001' },
  check_accessibility: { value: true },
  'plugin:app|version': { value: '2.0.0-73' },
};

// Runs in the page before its scripts: the same shape as the native shell's object.
function fakeShell(replies: Record<string, Reply>): void {
  type Handler = (e: { event: string; payload: unknown; windowLabel: string }) => void;
  const rec = {
    replies,
    invokes: [] as Array<[string, unknown]>,
    emits: [] as Array<[string, string, unknown]>,
    windowOps: [] as Array<[string, string]>,
    listeners: new Map<string, Handler[]>(),
    console: [] as string[],
  };
  const invoke = (cmd: string, args?: unknown): Promise<unknown> => {
    rec.invokes.push([cmd, args === undefined ? {} : JSON.parse(JSON.stringify(args))]);
    const r = Object.hasOwn(rec.replies, cmd) ? rec.replies[cmd] : undefined;
    if (!r) return Promise.reject(`Command ${cmd} not found`);
    return 'error' in r ? Promise.reject(r.error) : Promise.resolve(structuredClone(r.value));
  };
  const handle = (label: string) => ({
    label,
    show: async () => void rec.windowOps.push([label, 'show']),
    hide: async () => void rec.windowOps.push([label, 'hide']),
    isVisible: async () => false,
  });
  const api = {
    invoke,
    listen: async (event: string, fn: Handler) => {
      rec.listeners.set(event, [...(rec.listeners.get(event) ?? []), fn]);
      return () => rec.listeners.set(event, (rec.listeners.get(event) ?? []).filter((f) => f !== fn));
    },
    emit: async (event: string, payload: unknown) => void rec.emits.push(['*', event, payload ?? null]),
    emitTo: async (target: string, event: string, payload: unknown) => void rec.emits.push([target, event, payload ?? null]),
    getAllWindows: async () => ['main', 'overlay', 'chip'].map(handle),
    getCurrentWindow: () => handle('main'),
    getVersion: () => invoke('plugin:app|version', {}),
    openUrl: (url: string) => invoke('plugin:opener|open_url', { url }),
    updater: { check: async () => null, downloadAndInstall: async () => {} },
    relaunch: async () => {},
    label: 'main',
  };
  const w = window as unknown as Record<string, unknown>;
  w.__shell = api;
  w.__fake = rec;
  // Delivers an event as the native side would.
  w.__deliver = (event: string, payload: unknown) => {
    for (const fn of rec.listeners.get(event) ?? []) fn({ event, payload: payload ?? null, windowLabel: 'main' });
  };
  const log = console.log.bind(console);
  console.log = (...a: unknown[]) => {
    rec.console.push(a.map(String).join(' '));
    log(...a);
  };
}

export interface FakeRecord {
  invokes: Array<[string, unknown]>;
  emits: Array<[string, string, unknown]>;
  windowOps: Array<[string, string]>;
  console: string[];
}

export class MainPage {
  constructor(readonly page: Page) {}

  record(): Promise<FakeRecord> {
    return this.page.evaluate(() => {
      const r = (window as unknown as { __fake: FakeRecord }).__fake;
      return { invokes: r.invokes, emits: r.emits, windowOps: r.windowOps, console: r.console };
    });
  }

  async invokes(cmd: string): Promise<unknown[]> {
    return (await this.record()).invokes.filter(([c]) => c === cmd).map(([, a]) => a);
  }

  async emitsTo(target: string, event?: string): Promise<unknown[]> {
    return (await this.record()).emits
      .filter(([t, e]) => t === target && (event === undefined || e === event))
      .map(([, e, p]) => (event === undefined ? [e, p] : p));
  }

  setReply(cmd: string, reply: Reply): Promise<void> {
    return this.page.evaluate(
      ([c, r]) => {
        (window as unknown as { __fake: { replies: Record<string, Reply> } }).__fake.replies[c as string] = r as Reply;
      },
      [cmd, reply] as const,
    );
  }

  deliver(event: string, payload: unknown = null): Promise<void> {
    return this.page.evaluate(
      ([e, p]) => (window as unknown as { __deliver: (e: unknown, p: unknown) => void }).__deliver(e, p),
      [event, payload] as const,
    );
  }

  listenerCount(event: string): Promise<number> {
    return this.page.evaluate(
      (e) => (window as unknown as { __fake: { listeners: Map<string, unknown[]> } }).__fake.listeners.get(e)?.length ?? 0,
      event,
    );
  }

  async waitForLog(line: string, timeout = 5000): Promise<void> {
    await this.page.waitForFunction(
      (l) => (window as unknown as { __fake: FakeRecord }).__fake.console.includes(`[vernel] ${l}`),
      line,
      { timeout },
    );
  }

  async waitForInvoke(cmd: string, count = 1, timeout = 5000): Promise<void> {
    await this.page.waitForFunction(
      ([c, n]) => (window as unknown as { __fake: FakeRecord }).__fake.invokes.filter(([x]) => x === c).length >= (n as number),
      [cmd, count] as const,
      { timeout },
    );
  }

  async waitForState(state: 'idle' | 'recording'): Promise<void> {
    await this.page.waitForFunction((s) => document.getElementById('status')?.className === `status status--${s}`, state);
  }
}

export async function openMain(browser: Browser, origin: string, replies: Record<string, Reply> = {}): Promise<MainPage> {
  // The interface language follows the web view's: Russian, as the page is authored.
  const context = await browser.newContext({ locale: 'ru-RU' });
  const page = await context.newPage();
  await page.addInitScript(fakeShell, { ...DEFAULT_REPLIES, ...replies });
  await page.goto(`${origin}/index.html`);
  return new MainPage(page);
}

export function removeDir(dir: string | undefined): void {
  if (dir) rmSync(dir, { recursive: true, force: true });
}
