// The object the native shell injects into every page before its scripts run.

/** Arguments of a command: a JSON object, or raw bytes sent as the body. */
type ShellArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

interface ShellEvent<T> {
  event: string;
  payload: T;
  /** The window whose page received the event. */
  windowLabel: string;
}

interface ShellWindowHandle {
  label: string;
  show(): Promise<void>;
  hide(): Promise<void>;
  isVisible(): Promise<boolean>;
}

interface ShellUpdate {
  version: string;
  currentVersion?: string;
  body?: string | null;
  date?: string | null;
}

interface ShellGlobal {
  /** Rejects with the command's error text, a bare string. */
  invoke<T = unknown>(cmd: string, args?: ShellArgs): Promise<T>;
  /** Resolves once the handler is live. */
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  getAllWindows(): Promise<ShellWindowHandle[]>;
  getCurrentWindow(): ShellWindowHandle;
  getVersion(): Promise<string>;
  openUrl(url: string): Promise<void>;
  updater: {
    /** None when no newer version is published. */
    check(): Promise<ShellUpdate | null>;
    downloadAndInstall(): Promise<void>;
  };
  relaunch(): Promise<void>;
  /** The label of this page's window. */
  label: string;
}

interface Window {
  readonly __shell: ShellGlobal;
}
