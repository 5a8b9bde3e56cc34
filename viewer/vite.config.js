import { defineConfig } from 'vite';
import { pdfjsFiles, assetFileNames } from './build-steps/pdfjs-files.js';

export default defineConfig({
  base: '/',
  plugins: [pdfjsFiles()],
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
  },
});
