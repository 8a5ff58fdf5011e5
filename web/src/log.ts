// Diagnostic lines: the web view's console and the hidden log panel (#log),
// newest line first.

// The panel lives as long as the page; keep it from growing without end.
export const LOG_PANEL_MAX_LINES = 1000;

function timeOfDayUtc(now: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(now.getUTCHours())}:${two(now.getUTCMinutes())}:${two(now.getUTCSeconds())}`;
}

// Text for the panel with `line` on top, cut to the newest lines.
export function prependLogLine(current: string, line: string, maxLines = LOG_PANEL_MAX_LINES): string {
  const text = `${line}\n${current}`;
  let end = -1;
  for (let i = 0; i < maxLines; i++) {
    end = text.indexOf('\n', end + 1);
    if (end < 0) return text;
  }
  return text.slice(0, end + 1);
}

export function formatLogLine(message: string, now: Date = new Date()): string {
  return `[${timeOfDayUtc(now)}] ${message}`;
}

export function log(message: string): void {
  console.log(`[vernel] ${message}`);
  if (typeof document === 'undefined') return;
  const panel = document.getElementById('log');
  if (!panel) return;
  // Text, never markup: messages carry service replies and error texts.
  panel.textContent = prependLogLine(panel.textContent ?? '', formatLogLine(message));
}
