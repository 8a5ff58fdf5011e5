import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatLogLine, log, prependLogLine } from '../../src/log';
import { showToast, TOAST_ICONS } from '../../src/toast';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('log line', () => {
  it.each([
    ['2024-03-05T07:08:09.999Z', '[07:08:09] hello'],
    ['2024-03-05T23:59:59Z', '[23:59:59] hello'],
    ['2024-03-05T00:00:00Z', '[00:00:00] hello'],
  ])('at %s reads %s', (iso, want) => {
    expect(formatLogLine('hello', new Date(iso))).toBe(want);
  });

  it('uses UTC whatever the local zone', () => {
    // 12:30 UTC is 15:30 in Moscow; the panel shows UTC.
    expect(formatLogLine('x', new Date('2024-06-01T15:30:00+03:00'))).toBe('[12:30:00] x');
  });

  it('puts the newest line on top', () => {
    let text = '';
    text = prependLogLine(text, '[00:00:01] first');
    text = prependLogLine(text, '[00:00:02] second');
    expect(text).toBe('[00:00:02] second\n[00:00:01] first\n');
  });

  it('keeps only the newest lines of a full panel', () => {
    let text = '';
    for (let i = 1; i <= 5; i++) text = prependLogLine(text, `line ${i}`, 3);
    expect(text).toBe('line 5\nline 4\nline 3\n');
  });

  it('writes "[vernel] " and the message to the console', () => {
    const spy = vi.spyOn(console, 'log').mockImplementation(() => {});
    log('accessibility: OK');
    expect(spy).toHaveBeenCalledWith('[vernel] accessibility: OK');
  });

  it('fills the panel with text, never markup', () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const panel = { textContent: 'older\n' as string | null, innerHTML: '' };
    vi.stubGlobal('document', { getElementById: (id: string) => (id === 'log' ? panel : null) });
    log('<img src=x onerror=alert(1)>');
    expect(panel.textContent).toMatch(/^\[\d\d:\d\d:\d\d\] <img src=x onerror=alert\(1\)>\nolder\n$/);
    expect(panel.innerHTML).toBe('');
  });
});

describe('showToast without a container', () => {
  it.each([
    [{ title: 'Запись отменена' }, '[vernel] (toast) Запись отменена'],
    [{ title: 'Нет связи', message: '' }, '[vernel] (toast) Нет связи'],
    [{ kind: 'warn' as const, title: 'Нет связи', message: 'Запись сохранена' }, '[vernel] (toast) Нет связи: Запись сохранена'],
  ])('turns %o into a log line', (options, want) => {
    const spy = vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.stubGlobal('document', { getElementById: () => null });
    showToast(options);
    expect(spy).toHaveBeenCalledWith(want);
  });

  it('has an icon for each kind', () => {
    expect(TOAST_ICONS).toEqual({ success: '✓', info: 'i', warn: '!', error: '×' });
  });
});
