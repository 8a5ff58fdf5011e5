// What becomes of a finished recording. For now it is only staged in the
// pending store, so nothing recorded is lost; sending it comes later.
import { invoke } from './shell';
import { log } from './log';
import { errorText } from './api';
import { normalizeStyle } from './style';

/** Transcriptions under way, by request id. */
export const inFlight = new Map<string, unknown>();

/** Takes one recording (WAV bytes as `stop_recording` gave them); never fails. */
export async function processRecording(wav: number[], requestId: string): Promise<void> {
  const id8 = requestId.slice(0, 8);
  let style = '';
  try {
    style = normalizeStyle(await invoke<string>('get_style'));
    const pendingId = await invoke<string>('pending_save', { wav, style });
    log(`[${id8}] staged pending ${pendingId}`);
  } catch (e) {
    log(`[${id8}] pending_save failed (continuing): ${errorText(e)}`);
  }
  log(`[${id8}] transcription not sent yet — the recording stays pending`);
}
