import './styles/main.css';
import { getVersion } from './shell';

const versionEl = document.getElementById('app-version');

async function showVersion(): Promise<void> {
  if (!versionEl) return;
  try {
    versionEl.textContent = `v${await getVersion()}`;
  } catch (e) {
    console.error(`failed to load app version: ${String(e)}`);
    versionEl.textContent = '—';
  }
}

void showVersion();
