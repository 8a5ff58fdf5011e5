import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyI18n,
  dictionaries,
  en,
  getTranscriptionLang,
  getUiLang,
  ru,
  setTranscriptionLang,
  setUiLang,
  t,
  tf,
  TRANSCRIPTION_LANG_KEY,
  UI_LANG_KEY,
  uiLocale,
} from '../../src/i18n';

const PLACEHOLDER_NAMES = ['n', 'date', 'used', 'total', 'rate', 'spent', 'cap', 'secs', 'detail', 'id', 'plan', 'label', 'version', 'hotkey'];

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{([^{}]*)\}/g)].map((m) => m[1]).sort();
}

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

const throwingStorage = {
  getItem(): string | null {
    throw new Error('SecurityError: storage disabled');
  },
  setItem(): void {
    throw new Error('QuotaExceededError');
  },
};

function page(opts: { stored?: Record<string, string>; browser?: string | undefined; storage?: unknown } = {}): MemoryStorage {
  const storage = new MemoryStorage();
  for (const [k, v] of Object.entries(opts.stored ?? {})) storage.setItem(k, v);
  vi.stubGlobal('localStorage', opts.storage ?? storage);
  vi.stubGlobal('navigator', 'browser' in opts && opts.browser === undefined ? undefined : { language: opts.browser ?? '' });
  return storage;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('text tables', () => {
  const ruKeys = Object.keys(ru);
  const enKeys = Object.keys(en);

  it('hold the same 209 keys in the same order', () => {
    expect(ruKeys).toHaveLength(209);
    expect(enKeys).toEqual(ruKeys);
    expect(Object.keys(dictionaries)).toEqual(['ru', 'en']);
  });

  it('have a non-empty text for every key', () => {
    for (const [lang, dict] of Object.entries(dictionaries)) {
      for (const [key, text] of Object.entries(dict)) {
        expect(typeof text, `${lang}.${key}`).toBe('string');
        expect(text.trim(), `${lang}.${key}`).not.toBe('');
      }
    }
  });

  it('hold the same placeholders in both languages, all of known names', () => {
    for (const key of ruKeys) {
      const inRu = placeholders(ru[key as keyof typeof ru]);
      expect(placeholders(en[key as keyof typeof en]), key).toEqual(inRu);
      for (const name of inRu) expect(PLACEHOLDER_NAMES, `${key} uses {${name}}`).toContain(name);
    }
  });

  it('cannot be changed at run time', () => {
    expect(Object.isFrozen(ru)).toBe(true);
    expect(Object.isFrozen(en)).toBe(true);
  });

  it('spell the brand name the same in both languages', () => {
    expect(ru.onboard_step3_title).toBe('Как работает ВЕРНЕЛ');
    expect(en.onboard_step3_title).toBe('How ВЕРНЕЛ works');
  });
});

describe('t', () => {
  it('looks up the interface language', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(t('status_idle')).toBe('ready');
    page({ stored: { [UI_LANG_KEY]: 'ru' } });
    expect(t('status_idle')).toBe('готов слушать');
  });

  it('returns an unknown key itself', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(t('no_such_key')).toBe('no_such_key');
    expect(t('')).toBe('');
  });

  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf', '__defineGetter__'])(
    'never reaches the prototype chain for %s',
    (key) => {
      for (const lang of ['ru', 'en']) {
        page({ stored: { [UI_LANG_KEY]: lang } });
        expect(t(key)).toBe(key);
        expect(typeof t(key)).toBe('string');
      }
    },
  );
});

describe('tf', () => {
  it('fills a placeholder in either language', () => {
    page({ stored: { [UI_LANG_KEY]: 'ru' } });
    expect(tf('parallel_cap', { n: 3 })).toBe('до 3 одновременно');
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(tf('parallel_cap', { n: 3 })).toBe('up to 3 at once');
  });

  it('replaces every occurrence and several names', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(tf('{n} of {n}', { n: 2 })).toBe('2 of 2');
    expect(tf('billing_payg_enabled', { rate: 1.5, spent: '10 ₽', cap: '500 ₽' })).toBe(
      '1.5 ₽/min · spent 10 ₽ of 500 ₽ this month',
    );
  });

  it('leaves unnamed placeholders and ignores names the text lacks', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(tf('billing_free_used', { used: '3 min', other: 'x' })).toBe('Used 3 min of {total} this month');
    expect(tf('history_retry_count', {})).toBe('Attempts: {n}');
  });

  it('replaces name by name in the order given', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(tf('{a}/{b}', { a: '{b}', b: 'x' })).toBe('x/x');
    expect(tf('{a}/{b}', { b: 'x', a: '{b}' })).toBe('{b}/x');
  });

  it('does not treat the values as patterns', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    expect(tf('toast_delivery_failed_id', { id: '$& $1 <b>' })).toBe(
      'Text was processed, but delivery failed. Support ID: $& $1 <b>',
    );
  });
});

describe('interface language', () => {
  it.each([
    { stored: undefined, browser: 'en-GB', want: 'en' },
    { stored: undefined, browser: 'en', want: 'en' },
    { stored: undefined, browser: 'de-DE', want: 'ru' },
    { stored: undefined, browser: 'ru-RU', want: 'ru' },
    { stored: undefined, browser: 'ken-CM', want: 'ru' },
    { stored: undefined, browser: '', want: 'ru' },
    { stored: 'fr', browser: 'en-US', want: 'en' },
    { stored: 'fr', browser: 'de', want: 'ru' },
    { stored: 'EN', browser: 'ru', want: 'ru' },
    { stored: 'en', browser: 'ru-RU', want: 'en' },
    { stored: 'ru', browser: 'en-US', want: 'ru' },
  ])('stored $stored, browser "$browser" → $want', ({ stored, browser, want }) => {
    page({ stored: stored === undefined ? {} : { [UI_LANG_KEY]: stored }, browser });
    expect(getUiLang()).toBe(want);
    expect(uiLocale()).toBe(want === 'en' ? 'en-US' : 'ru-RU');
  });

  it('falls back to the browser when the storage throws', () => {
    page({ storage: throwingStorage, browser: 'en-AU' });
    expect(getUiLang()).toBe('en');
    page({ storage: throwingStorage, browser: 'uk-UA' });
    expect(getUiLang()).toBe('ru');
  });

  it('is Russian without a browser language', () => {
    page({ browser: undefined });
    expect(getUiLang()).toBe('ru');
  });

  it('is read afresh at every call', () => {
    const storage = page({ stored: { [UI_LANG_KEY]: 'ru' } });
    expect(getUiLang()).toBe('ru');
    storage.setItem(UI_LANG_KEY, 'en');
    expect(getUiLang()).toBe('en');
  });

  it('is stored by setUiLang under its key', () => {
    const storage = page({ browser: 'ru' });
    setUiLang('en');
    expect(storage.items.get('vernel_ui_lang')).toBe('en');
    expect(getUiLang()).toBe('en');
  });

  it('keeps the old choice when the storage refuses the write', () => {
    page({ storage: throwingStorage, browser: 'ru-RU' });
    expect(() => setUiLang('en')).not.toThrow();
    expect(getUiLang()).toBe('ru');
  });
});

describe('transcription language', () => {
  it.each([
    { stored: undefined, want: 'auto' },
    { stored: 'auto', want: 'auto' },
    { stored: 'ru', want: 'ru' },
    { stored: 'en', want: 'en' },
    { stored: 'de', want: 'auto' },
    { stored: '', want: 'auto' },
  ])('stored $stored → $want', ({ stored, want }) => {
    page({ stored: stored === undefined ? {} : { [TRANSCRIPTION_LANG_KEY]: stored }, browser: 'en-US' });
    expect(getTranscriptionLang()).toBe(want);
  });

  it('is stored under its own key and leaves the interface alone', () => {
    const storage = page({ stored: { [UI_LANG_KEY]: 'ru' } });
    setTranscriptionLang('en');
    expect(storage.items.get('vernel_transcription_lang')).toBe('en');
    expect(getTranscriptionLang()).toBe('en');
    expect(getUiLang()).toBe('ru');
  });

  it('is "auto" when the storage throws', () => {
    page({ storage: throwingStorage });
    expect(getTranscriptionLang()).toBe('auto');
    expect(() => setTranscriptionLang('ru')).not.toThrow();
  });
});

// A page with just what the rewrite touches: marked elements and the root.
function fakeDocument() {
  const el = (attrs: Record<string, string>, text: string, children = 0) => ({
    dataset: attrs,
    textContent: text,
    placeholder: '',
    children: { length: children },
  });
  const texts = [
    el({ i18n: 'settings_title' }, 'Настройки'),
    el({ i18n: 'auth_code_suffix' }, '. Действует 10 минут.'),
    el({ i18n: 'hint_record' }, 'outer <kbd>', 1),
    el({ i18n: 'not_a_key' }, 'page text'),
    el({ i18n: '__proto__' }, 'page text'),
  ];
  const inputs = [el({ i18nPh: 'ph_dict' }, ''), el({ i18nPh: 'constructor' }, '')];
  const root = { lang: 'ru' };
  const doc = {
    documentElement: root,
    querySelectorAll: (sel: string) => (sel === '[data-i18n]' ? texts : sel === '[data-i18n-ph]' ? inputs : []),
  };
  vi.stubGlobal('document', doc);
  return { texts, inputs, root };
}

describe('applyI18n', () => {
  it('rewrites leaf texts and placeholders into the interface language', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    const { texts, inputs, root } = fakeDocument();
    applyI18n();
    expect(root.lang).toBe('en');
    expect(texts.map((e) => e.textContent)).toEqual([
      'Settings',
      '. Valid for 10 minutes.',
      'outer <kbd>', // has child elements: keeps its page text
      'not_a_key',
      '__proto__',
    ]);
    expect(inputs.map((e) => e.placeholder)).toEqual(['Name, brand or term', 'constructor']);
  });

  it('runs as part of setUiLang', () => {
    page({ stored: { [UI_LANG_KEY]: 'en' } });
    const { texts, root } = fakeDocument();
    setUiLang('ru');
    expect(root.lang).toBe('ru');
    expect(texts[0].textContent).toBe('Настройки');
  });
});
