// Where the end-to-end files find the page, the corpus and the place for their screenshots.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const viewerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const repoRoot = path.resolve(viewerDir, '..');
export const corpusDir = path.resolve(repoRoot, '..', 'shared', 'corpus');
export const distDir = path.join(viewerDir, 'dist');
export const artifacts = path.join(repoRoot, 'test-artifacts');
