// The pdf.js files the page loads at run time besides its own modules: the worker under the one name the
// page and the program expect, and the character maps, standard fonts, ICC profile, image decoders and
// annotation icons, copied from pdfjs-dist into the build so the embedded front end carries them.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PDFJS_DATA_DIR, WORKER_FILE, IMAGES_DIR } from '../src/pdf/files.js';

// Directory of the build → [its folder in pdfjs-dist, which of that folder's files the page needs].
const DATA = {
  cmaps: ['cmaps', (name) => name.endsWith('.bcmap')],
  standard_fonts: ['standard_fonts', (name) => /\.(pfb|ttf)$/.test(name)],
  iccs: ['iccs', (name) => name.endsWith('.icc')],
  // The decoders of JPX and JBIG2 images and ICC colour, with the script fallbacks pdf.js takes when
  // WebAssembly cannot be compiled. The scripting engine (quickjs) is not used: scripts stay off.
  wasm: ['wasm', (name) => /^(openjpeg|jbig2|qcms_bg)\.wasm$|_nowasm_fallback\.js$/.test(name)],
  // The icons pdf.js's annotation layer shows for a document's notes and attached files.
  [IMAGES_DIR]: ['legacy/web/images', (name) => /^annotation-[a-z]+\.svg$/.test(name)],
};

/** Output file name of an emitted asset: the worker's is fixed, the rest follow vite's default. */
export function assetFileNames(info) {
  const names = info.names ?? (info.name ? [info.name] : []);
  if (names.some((n) => path.basename(n) === 'pdf.worker.min.mjs')) return WORKER_FILE;
  return 'assets/[name]-[hash][extname]';
}

/** The vite plugin that copies the data files into the build. */
export function pdfjsFiles() {
  return {
    name: 'vortaviewer-pdfjs-files',
    apply: 'build',
    generateBundle() {
      const root = path.dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
      for (const [dir, [from, wanted]] of Object.entries(DATA)) {
        for (const name of fs.readdirSync(path.join(root, from)).filter(wanted).sort()) {
          this.emitFile({ type: 'asset', fileName: `${PDFJS_DATA_DIR}/${dir}/${name}`, source: fs.readFileSync(path.join(root, from, name)) });
        }
      }
    },
  };
}
