import type { ChildProcess } from 'node:child_process';

export const SERVER_PATH: string;

export interface LogFilter {
  method?: string;
  path?: string;
  /** Only entries with a larger sequence number. */
  since?: number;
}

export interface LoggedPart {
  name: string;
  size: number;
  filename?: string;
  contentType?: string;
  /** Text of a field that is not a file. */
  value?: string;
}

export interface LogEntry {
  seq: number;
  at: number;
  method: string;
  path: string;
  query: Record<string, string | string[]>;
  rawQuery: string;
  headers: Record<string, string | string[] | undefined>;
  bodySize: number;
  json?: unknown;
  bodyText?: string;
  parts?: LoggedPart[];
  multipartError?: string;
  scriptId: number | null;
  status: number | null;
  outcome: 'pending' | 'answered' | 'stalled' | 'dropped' | 'client-closed';
}

export type Piece = ({ text: string } | { json: unknown } | { base64: string }) & { delayMs?: number };

export interface ScriptedReply {
  status?: number;
  json?: unknown;
  text?: string;
  base64?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  stall?: boolean;
  drop?: boolean;
  pieces?: Piece[];
  end?: 'close' | 'drop' | 'stall';
}

export interface ScriptSpec {
  method?: string;
  /** Exact path, or a prefix ending in "*"; a "?query" part must match too. */
  path: string;
  query?: Record<string, string | number>;
  /** Number of matching requests to answer; absent or null: all of them. */
  times?: number | null;
  reply?: ScriptedReply;
}

export interface SeedTicket {
  id?: number | string;
  subject?: string;
  status?: string;
  created_at?: string | number;
  updated_at?: string | number;
  body?: string;
  replies?: { id?: number; is_admin?: number; body?: string; created_at?: string | number }[];
}

export interface SeedUser {
  email: string;
  password?: string | null;
  token?: string;
  dictionary?: string[];
  tickets?: SeedTicket[];
  billing?: Record<string, unknown>;
}

export interface ServiceConfig {
  previewConfig: Record<string, unknown>;
  previewText: string;
  transcript: { raw: string; clean: string };
  streamDelayMs: number;
  fixedCode: string | null;
  codeTtlMs: number;
}

export class TestService {
  constructor(baseUrl: string, proc?: ChildProcess | null, options?: { requestTimeoutMs?: number });
  readonly baseUrl: string;
  readonly port: number;
  readonly proc: ChildProcess | null;
  readonly stderr: string;
  health(): Promise<{ ok: boolean; port: number }>;
  reset(): Promise<void>;
  log(filter?: LogFilter): Promise<LogEntry[]>;
  clearLog(): Promise<void>;
  waitForRequests(filter?: LogFilter, options?: { count?: number; timeoutMs?: number }): Promise<LogEntry[]>;
  partBytes(seq: number, name: string): Promise<Uint8Array>;
  script(spec: ScriptSpec): Promise<number>;
  scripts(): Promise<unknown[]>;
  removeScript(id: number): Promise<void>;
  clearScripts(): Promise<void>;
  seed(users: SeedUser[] | { users: SeedUser[] }): Promise<{ email: string; token: string }[]>;
  state(): Promise<Record<string, unknown>>;
  config(patch?: Partial<ServiceConfig>): Promise<ServiceConfig>;
  outbox(): Promise<{ email: string; code: string; sent_at: string }[]>;
  lastCode(email: string): Promise<string | null>;
  setResult(requestId: string, result: Record<string, unknown>): Promise<void>;
  stop(options?: { timeoutMs?: number }): Promise<void>;
}

export function connectTestService(baseUrl: string, options?: { requestTimeoutMs?: number }): TestService;

export function startTestService(options?: {
  port?: number;
  host?: string;
  seedFile?: string;
  args?: string[];
  timeoutMs?: number;
}): Promise<TestService>;
