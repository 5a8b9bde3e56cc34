// The page's modules stand in layers: services and the reader core at the bottom, features above them,
// the app on top. A module imports only from its own layer or below, a feature never from another
// feature, and no chain of static imports comes back to where it started.
import { describe, it, expect } from 'vitest';
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import path from 'node:path';

const SRC = path.resolve(__dirname, '..', 'src');

const RANK = { services: 0, core: 1, feature: 2, app: 3 };

/** The layer of a module path relative to src ("core/book.js"), with its feature's name; null when none. */
function layerOf(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'features' && parts.length > 2) return { layer: 'feature', feature: `features/${parts[1]}` };
  // The PDF and media viewers are features kept in folders of their own.
  if (parts[0] === 'pdf' || parts[0] === 'media') return { layer: 'feature', feature: parts[0] };
  if (['core', 'services', 'app'].includes(parts[0]) && parts.length > 1) return { layer: parts[0], feature: null };
  return null;
}

const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s*['"](\.[^'"]+)['"]|(?:^|\n)\s*import\s*['"](\.[^'"]+)['"]/g;
const DYNAMIC = /\bimport\(\s*['"](\.[^'"]+)['"]\s*\)/g;

/** Every relative import of the scripts under `root`: [{from, to, dynamic}] with paths relative to root. */
function importGraph(root) {
  const walk = (dir) => readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
  const files = walk(root).filter((f) => f.endsWith('.js'));
  const edges = [];
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const add = (specifier, dynamic) => {
      const target = path.join(path.dirname(file), specifier.split('?')[0]);
      if (!target.endsWith('.js')) return;
      edges.push({ from: path.relative(root, file), to: path.relative(root, target), dynamic, missing: !existsSync(target) });
    };
    for (const m of text.matchAll(IMPORT)) add(m[1] ?? m[2], false);
    for (const m of text.matchAll(DYNAMIC)) add(m[1], true);
  }
  return { files: files.map((f) => path.relative(root, f)), edges };
}

/** One cycle of static imports as a path that ends where it starts, or null. */
function findCycle(edges) {
  const next = new Map();
  for (const e of edges) if (!e.dynamic) next.set(e.from, [...(next.get(e.from) ?? []), e.to]);
  const state = new Map();
  const trail = [];
  const visit = (node) => {
    state.set(node, 'open');
    trail.push(node);
    for (const to of next.get(node) ?? []) {
      if (state.get(to) === 'open') return [...trail.slice(trail.indexOf(to)), to];
      if (!state.has(to)) {
        const found = visit(to);
        if (found) return found;
      }
    }
    trail.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of next.keys()) {
    if (!state.has(node)) {
      const found = visit(node);
      if (found) return found;
    }
  }
  return null;
}

/** Imports that point up a layer or into another feature, as "from → to" lines. */
function layerViolations(edges) {
  const out = [];
  for (const { from, to } of edges) {
    const a = layerOf(from);
    const b = layerOf(to);
    if (!a || !b) { out.push(`${from} → ${to} (outside the layers)`); continue; }
    if (RANK[b.layer] > RANK[a.layer]) out.push(`${from} → ${to} (${a.layer} imports ${b.layer})`);
    else if (a.layer === 'feature' && b.layer === 'feature' && a.feature !== b.feature) out.push(`${from} → ${to} (another feature)`);
  }
  return out;
}

describe('layers of the page', () => {
  const { files, edges } = importGraph(SRC);

  it('every module stands in a layer and every import names a module that exists', () => {
    expect(files.filter((f) => !layerOf(f))).toEqual([]);
    expect(edges.filter((e) => e.missing).map((e) => `${e.from} → ${e.to}`)).toEqual([]);
    // The walk sees the whole page, not an empty folder.
    expect(files.length).toBeGreaterThan(90);
    expect(new Set(files.map((f) => layerOf(f).layer))).toEqual(new Set(Object.keys(RANK)));
  });

  it('no chain of static imports comes back to where it started', () => {
    expect(findCycle(edges)).toBeNull();
  });

  it('imports point down, and a feature never imports another feature', () => {
    expect(layerViolations(edges)).toEqual([]);
  });

  it.each([
    ['a cycle of three', [['core/a.js', 'core/b.js'], ['core/b.js', 'core/c.js'], ['core/c.js', 'core/a.js']], ['core/a.js', 'core/b.js', 'core/c.js', 'core/a.js'], []],
    ['a dynamic import back is no cycle', [['app/a.js', 'app/b.js'], ['app/b.js', 'app/a.js', true]], null, []],
    ['a feature importing another', [['features/search/index.js', 'features/panels/index.js']], null, ['another feature']],
    ['the PDF viewer importing a feature', [['pdf/viewer.js', 'features/turning/index.js']], null, ['another feature']],
    ['a feature importing the app', [['features/pages/index.js', 'app/open.js']], null, ['feature imports app']],
    ['the core importing a feature', [['core/navigator.js', 'features/layout/index.js']], null, ['core imports feature']],
    ['the services importing the core', [['services/status.js', 'core/book.js']], null, ['services imports core']],
    ['a module beside the layers', [['main.js', 'core/book.js']], null, ['outside the layers']],
    ['within a feature, down, and the app loading a viewer', [['features/places/toc.js', 'features/places/index.js'],
      ['features/places/toc.js', 'core/go-to.js'], ['app/viewers.js', 'pdf/pdf.js', true]], null, []],
  ])('the checks see %s', (_name, list, cycle, problems) => {
    const edges = list.map(([from, to, dynamic = false]) => ({ from, to, dynamic }));
    expect(findCycle(edges)).toEqual(cycle);
    const found = layerViolations(edges);
    expect(found).toHaveLength(problems.length);
    problems.forEach((p, i) => expect(found[i]).toContain(p));
  });
});
