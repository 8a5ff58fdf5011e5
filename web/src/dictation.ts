// The main window's two-state dictation machine, toggled by the global hotkey,
// and its link to the overlay window.
import { emitTo, getAllWindows, invoke } from './shell';
import { log } from './log';
import { t } from './i18n';
import { showToast } from './toast';
import { apiFetch, errorText } from './api';
import { inFlight, processRecording } from './delivery';
import { normalizeStyle } from './style';

export type DictationState = 'idle' | 'recording';

export const MIN_WAV_BYTES = 4000;
export const OVERLAY_HIDE_DELAY_MS = 220;
const OVERLAY_SHOW_DELAY_MS = 16;
const OVERLAY = 'overlay';

/** Page state shared with the preview loop and the delivery pipeline. */
export const dictation = {
  dictationState: 'idle' as DictationState,
  currentRequestId: null as string | null,
  previewText: '',
  previewGeneration: 0,
  previewBusy: false,
  previewTickNo: 0,
  previewSinceSamples: 0,
  previewChunkSeq: 0,
  previewForcedOverlap: 0,
  overlayGeneration: 0,
};

interface CaptureTarget {
  request_id: string;
  pid: number | null;
  window_title: string;
}

interface QuotaPreflight {
  concurrent_cap?: number | null;
  concurrent_used?: number | null;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const ignore = () => {};

export function statusLabel(state: DictationState): string {
  return t(`status_${state}`);
}

export function sendOverlayState(state: DictationState, text: string, debug?: unknown): void {
  const payload = debug === undefined ? { state, text } : { state, text, debug };
  emitTo(OVERLAY, 'overlay-state', payload).catch(ignore);
}

export function setDictationState(state: DictationState): void {
  dictation.dictationState = state;
  const pill = document.getElementById('status');
  if (pill) {
    pill.className = `status status--${state}`;
    const label = pill.querySelector('.status__label');
    if (label) label.textContent = statusLabel(state);
  }
  sendOverlayState(state, dictation.previewText);
}

export async function setOverlayVisible(show: boolean): Promise<void> {
  const generation = ++dictation.overlayGeneration;
  const superseded = () => generation !== dictation.overlayGeneration;
  try {
    const windows = await getAllWindows();
    const overlay = windows.find((w) => w.label === OVERLAY);
    if (!overlay) {
      log(`overlay window NOT FOUND (have: ${windows.map((w) => w.label).join(',')})`);
      return;
    }
    if (show) {
      await overlay.show();
      try {
        await invoke('configure_overlay');
      } catch (e) {
        log(`configure_overlay failed: ${errorText(e)}`);
      }
      if (superseded()) return;
      log('overlay shown');
      await sleep(OVERLAY_SHOW_DELAY_MS);
      if (superseded()) return;
      await emitTo(OVERLAY, 'overlay-visible', true);
    } else {
      // The overlay fades out before its window goes.
      await emitTo(OVERLAY, 'overlay-visible', false);
      await sleep(OVERLAY_HIDE_DELAY_MS);
      if (superseded()) {
        log('overlay hide superseded by a newer show — skipping hide');
        return;
      }
      await overlay.hide();
      log('overlay hidden');
    }
  } catch (e) {
    log(`overlay toggle failed: ${errorText(e)}`);
  }
}

export async function sendOverlayStyle(): Promise<void> {
  try {
    const style = normalizeStyle(await invoke<string>('get_style'));
    await emitTo(OVERLAY, 'overlay-style', { style });
  } catch {
    // The overlay keeps the style it shows.
  }
}

export function sendInflightCount(): void {
  emitTo(OVERLAY, 'overlay-inflight', { count: inFlight.size }).catch(ignore);
}

function countOr(value: unknown, fallback: number): number {
  return typeof value === 'number' ? value : fallback;
}

export async function fetchConcurrency(): Promise<void> {
  try {
    const reply = await apiFetch('/api/quota/preflight');
    if (!reply.ok) return;
    const q = (await reply.json()) as QuotaPreflight | null;
    const cap = countOr(q?.concurrent_cap, 1);
    // The recording just begun counts as one.
    const used = countOr(q?.concurrent_used, 0) + 1;
    await emitTo(OVERLAY, 'overlay-concurrent', { used, cap });
  } catch {
    // The overlay keeps what it had.
  }
}

export async function startDictation(): Promise<void> {
  try {
    if (await invoke<boolean>('is_recording')) await invoke('stop_recording');
  } catch {
    // A leftover recording that cannot be stopped is the recorder's to report.
  }
  dictation.previewText = '';
  dictation.previewGeneration = 0;
  dictation.previewBusy = false;
  dictation.previewTickNo = 0;
  const requestId = crypto.randomUUID();
  dictation.currentRequestId = requestId;
  dictation.previewSinceSamples = 0;
  dictation.previewChunkSeq = 0;
  dictation.previewForcedOverlap = 0;
  try {
    const target = await invoke<CaptureTarget>('capture_target', { requestId });
    log(`target captured: "${target?.window_title ?? ''}" (pid=${target?.pid ?? '?'})`);
    await invoke('start_recording', { streaming: false });
  } catch (e) {
    log(`start failed: ${errorText(e)}`);
    dictation.currentRequestId = null;
    setDictationState('idle');
    invoke('stop_recording').catch(ignore);
    return;
  }
  setDictationState('recording');
  await setOverlayVisible(true);
  void sendOverlayStyle();
  void fetchConcurrency();
  log('recording started');
}

export async function stopDictation(): Promise<void> {
  dictation.previewGeneration += 1;
  const requestId = dictation.currentRequestId ?? crypto.randomUUID();
  dictation.currentRequestId = null;
  const endWithoutRecording = async () => {
    await setOverlayVisible(false);
    setDictationState('idle');
    await invoke('cancel_target', { requestId }).catch(ignore);
  };
  let wav: number[];
  try {
    wav = await invoke<number[]>('stop_recording');
  } catch (e) {
    log(`stop_recording failed: ${errorText(e)}`);
    await endWithoutRecording();
    return;
  }
  log(`captured ${wav.length} bytes WAV total`);
  if (wav.length < MIN_WAV_BYTES) {
    log('too short — skipping');
    await endWithoutRecording();
    return;
  }
  await setOverlayVisible(false);
  setDictationState('idle');
  void processRecording(wav, requestId);
}

export async function cancelDictation(): Promise<void> {
  if (dictation.dictationState !== 'recording') return;
  dictation.previewGeneration += 1;
  const requestId = dictation.currentRequestId;
  dictation.currentRequestId = null;
  if (requestId !== null) await invoke('cancel_target', { requestId }).catch(ignore);
  try {
    await invoke('stop_recording');
  } catch (e) {
    log(`cancel: stop_recording failed: ${errorText(e)}`);
  }
  dictation.previewText = '';
  await setOverlayVisible(false);
  setDictationState('idle');
  log('recording cancelled by user');
  showToast({ kind: 'info', title: t('toast_recording_cancelled') });
}

export function onHotkeyPressed(): void {
  if (dictation.dictationState === 'idle') void startDictation();
  else void stopDictation();
}
