// Stand-ins for what the page gets from the web view and the native shell:
// element lookup by id, local and session storage, window.__shell.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { startTestService, type TestService } from '../../../tools/testservice/client.mjs';

type Listener = (event: { preventDefault(): void }) => unknown;

export class FakeElement {
  hidden = false;
  textContent = '';
  value = '';
  disabled = false;
  private listeners = new Map<string, Listener[]>();

  constructor(
    readonly id: string,
    private readonly doc: FakeDocument,
  ) {}

  addEventListener(type: string, fn: Listener): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }

  listenerCount(type: string): number {
    return this.listeners.get(type)?.length ?? 0;
  }

  focus(): void {
    this.doc.focusedId = this.id;
  }

  /** Fires the event; says whether a handler kept the default action. */
  fire(type: string): { defaultPrevented: boolean } {
    const event = {
      defaultPrevented: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    for (const fn of this.listeners.get(type) ?? []) fn(event);
    return event;
  }
}

export class FakeDocument {
  focusedId: string | null = null;
  readonly els = new Map<string, FakeElement>();

  constructor(ids: Record<string, { hidden?: boolean }>) {
    for (const [id, init] of Object.entries(ids)) {
      const el = new FakeElement(id, this);
      el.hidden = init.hidden ?? false;
      this.els.set(id, el);
    }
  }

  getElementById(id: string): FakeElement | null {
    return this.els.get(id) ?? null;
  }

  el(id: string): FakeElement {
    const e = this.els.get(id);
    if (!e) throw new Error(`no element ${id}`);
    return e;
  }
}

/** The elements of the sign-in gate and the account row, hidden as the page starts. */
export function gateDocument(): FakeDocument {
  const ids: Record<string, { hidden?: boolean }> = {
    'auth-gate': { hidden: true },
    'app-main': { hidden: true },
    'account-email': {},
    'auth-password-email': {},
    'auth-email-display': {},
    'auth-use-code': {},
    'auth-back-from-password': {},
    'auth-back': {},
  };
  for (const step of ['email', 'password', 'code']) {
    ids[`auth-step-${step}`] = { hidden: step !== 'email' };
    ids[`auth-${step}-form`] = {};
    ids[`auth-${step}`] = {};
    ids[`auth-${step}-submit`] = {};
    ids[`auth-${step}-error`] = { hidden: true };
  }
  return new FakeDocument(ids);
}

export class FakeStorage {
  readonly map = new Map<string, string>();
  getItem(k: string): string | null {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string): void {
    this.map.set(k, String(v));
  }
  removeItem(k: string): void {
    this.map.delete(k);
  }
  clear(): void {
    this.map.clear();
  }
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

/** window.__shell: records every invoke; a handler that throws rejects with its text. */
export class FakeShell {
  readonly invokes: Array<[string, Record<string, unknown>]> = [];
  readonly handlers: Record<string, CommandHandler> = {
    get_auth_token: () => null,
    get_auth_email: () => null,
    set_auth_session: () => null,
    clear_auth_session: () => null,
  };

  invoke = async (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    this.invokes.push([cmd, args ?? {}]);
    const h = Object.hasOwn(this.handlers, cmd) ? this.handlers[cmd] : undefined;
    if (!h) throw `Command ${cmd} not found`;
    try {
      return await h(args ?? {});
    } catch (e) {
      throw e instanceof Error ? e.message : e;
    }
  };

  calls(cmd: string): Array<Record<string, unknown>> {
    return this.invokes.filter(([c]) => c === cmd).map(([, a]) => a);
  }
}

/** The page's globals for one test; returns them for inspection. */
export function installPage(apiBase: string) {
  const doc = gateDocument();
  const shell = new FakeShell();
  const local = new FakeStorage();
  const session = new FakeStorage();
  vi.stubEnv('VITE_API_BASE', apiBase);
  vi.stubGlobal('document', doc);
  vi.stubGlobal('window', { __shell: shell });
  vi.stubGlobal('localStorage', local);
  vi.stubGlobal('sessionStorage', session);
  vi.stubGlobal('navigator', { language: 'ru-RU' });
  const logLines: string[] = [];
  vi.spyOn(console, 'log').mockImplementation((...a: unknown[]) => {
    logLines.push(a.map(String).join(' '));
  });
  return { doc, shell, local, session, logLines };
}

export async function until(cond: () => boolean | Promise<boolean>, what: string, timeoutMs = 5000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await cond())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

/**
 * One test service for the file, reset before each test; the page's globals
 * are restored after each. The result stands for the service once it runs.
 */
export function useTestService(): TestService {
  let svc: TestService | undefined;
  beforeAll(async () => {
    svc = await startTestService();
  });
  afterAll(async () => {
    await svc?.stop();
  });
  beforeEach(async () => {
    await svc!.reset();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.unstubAllEnvs();
    vi.restoreAllMocks();
  });
  return new Proxy({} as TestService, {
    get(_, key) {
      const value = Reflect.get(svc!, key);
      return typeof value === 'function' ? value.bind(svc) : value;
    },
  });
}

/** A base address where nothing listens. */
export const DEAD_BASE = 'http://127.0.0.1:9';
