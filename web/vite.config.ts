import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// Pages are served from the root of the shell's custom scheme, so asset
// references stay absolute ("/assets/...").
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    // Fonts and images stay separate files: every one becomes an entry of the
    // native asset table.
    assetsInlineLimit: 0,
    // The web view loads module preloads itself.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: page('index.html'),
        overlay: page('overlay.html'),
        chip: page('chip-overlay.html'),
      },
    },
  },
});
