import { defineConfig } from 'vite';
import { pdfjsFiles, assetFileNames } from './build-steps/pdfjs-files.js';

// The program replaces this text in the page with a new nonce at every load and names that nonce in the
// page's script policy; the reader gives it to the scripts it puts into book frames.
export const SCRIPT_NONCE_PLACEHOLDER = '__vv_script_nonce__';

export default defineConfig({
  base: '/',
  plugins: [pdfjsFiles()],
  html: { cspNonce: SCRIPT_NONCE_PLACEHOLDER },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The window's content security policy allows no inline script: keep every script a file.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    rollupOptions: { output: { assetFileNames } },
  },
  test: {
    environment: 'happy-dom',
    include: ['test/**/*.test.js'],
    // A test that takes a second alone may take several on a loaded 2-core machine (the 5 s default
    // failed a highlight test there); the bound is only against a test that hangs.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
