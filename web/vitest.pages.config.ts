import { defineConfig } from 'vitest/config';

// Page tests: the built pages in Chromium. Slow to start, so kept apart from the unit tests.
export default defineConfig({
  test: {
    include: ['tests/pages/**/*.test.ts'],
    testTimeout: 30000,
    hookTimeout: 120000,
    fileParallelism: false,
  },
});
