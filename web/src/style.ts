// Style keys as stored natively; retired keys read as "clean".
export const LEGACY_STYLES: ReadonlySet<string> = new Set(['essence', 'telegram', 'prompt']);

export function normalizeStyle(style: string): string {
  return LEGACY_STYLES.has(style) ? 'clean' : style;
}
