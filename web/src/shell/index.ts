// Typed access to the native shell. Each wrapper forwards to window.__shell,
// looked up at call time so that a page module can be loaded before the
// shell's object (tests install a fake one).

export type Args = ShellArgs;
export type Event<T> = ShellEvent<T>;
export type WindowHandle = ShellWindowHandle;
export type Update = ShellUpdate;
export type UnlistenFn = () => void;

const shell = (): ShellGlobal => window.__shell;

export function invoke<T = unknown>(cmd: string, args?: Args): Promise<T> {
  return shell().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  return shell().listen<T>(event, handler);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return shell().emit(event, payload);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return shell().emitTo(label, event, payload);
}

export function getAllWindows(): Promise<WindowHandle[]> {
  return shell().getAllWindows();
}

export function getVersion(): Promise<string> {
  return shell().getVersion();
}

export function openUrl(url: string): Promise<void> {
  return shell().openUrl(url);
}

export const updater = {
  check: (): Promise<Update | null> => shell().updater.check(),
  downloadAndInstall: (): Promise<void> => shell().updater.downloadAndInstall(),
};

export function relaunch(): Promise<void> {
  return shell().relaunch();
}
