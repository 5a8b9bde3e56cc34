// Benchmark (not a test): large messages between the page and the running program, end to end.
//   - saving the largest annotation record the program takes (20 MiB) as the page does (its bridge sends it
//     as a Blob), and loading it back;
//   - a 50 MiB call text (an annotation record in the call itself, which the program refuses as too large
//     after reading it): the binding path's cost;
//   - a 50 MiB answer to the page (a chapter read whole, no range).
// Each is timed from the page's call until its answer is in the page; ROUNDS (default 3) rounds, medians.
//
//   VV_PROGRAM=build/src/vortaviewer node bench/program-large-messages.mjs     (from viewer/)
import { startProgram, programPath, exposePageCommands } from '../e2e/program.js';
import { makeEpub } from '../e2e/epub-writer.js';
import { openRoad, answerOf } from './program-calls.js';

if (!programPath) throw new Error('set VV_PROGRAM to the program to measure');
const rounds = Number(process.env.ROUNDS || 3);
const MiB = 1024 * 1024;

// An annotation record of exactly `bytes` bytes shaped like the PDF viewer's: image stamps whose
// pictures are data URLs, and ink drawings with long lists of numbers.
function annotationRecord(bytes) {
  const records = [];
  let size = 2;
  for (let i = 0; size < bytes - 4096; i++) {
    const record = i % 2
      ? { annotationType: 15, pageIndex: i % 50, color: [0, 0, 0], thickness: 1, opacity: 1,
        paths: [{ bezier: Array.from({ length: 2000 }, (_, k) => Math.round(((k * 7919) % 600) * 100) / 100) }],
        rect: [10, 10, 300, 300], rotation: 0 }
      : { annotationType: 13, pageIndex: i % 50, bitmapUrl: 'data:image/png;base64,' + 'iVBORw0KGgo'.repeat(20000),
        rect: [10, 10, 300, 300], rotation: 0 };
    const text = JSON.stringify(record);
    if (size + text.length + 1 > bytes - 4096) break;
    records.push(text);
    size += text.length + 1;
  }
  const json = '[' + records.join(',') + ']';
  return json.slice(0, -1) + ' '.repeat(bytes - json.length) + ']';
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function main() {
  const body = '<p>' + 'Large chapter text. '.repeat(50) + '</p>\n';
  const chapter = body.repeat(Math.ceil((50 * MiB) / body.length));
  const big = makeEpub({ title: 'big', lang: 'en', identifier: 'urn:big', chapters: { 'big.xhtml': chapter } });
  const program = await startProgram({ 'big.epub': big });
  const { page } = program;
  const results = { save20: [], load20: [], call50: [], answer50: [] };
  try {
    await openRoad(page);
    await exposePageCommands(page, ['annots_save']);
    const opened = await answerOf(page, await page.evaluate((p) => window.__send('open_epub', { path: p }), `${program.booksDir}/big.epub`));
    if (!opened.ok) throw new Error(`open failed: ${opened.value}`);
    const chapterUrl = `${opened.value}OEBPS/big.xhtml`;
    await page.evaluate((text) => { window.__record20 = text; }, annotationRecord(20 * MiB));
    await page.evaluate((text) => { window.__record50 = text; }, annotationRecord(50 * MiB));

    for (let r = 0; r < rounds; r++) {
      // As the PDF viewer saves: through the page's own wrapper and bridge (a large record goes as a Blob).
      const save = await page.evaluate(async () => {
        const start = performance.now();
        try {
          await window.__commands.annots_save(window.__record20);
          return { ok: true, ms: Math.round(performance.now() - start) };
        } catch (e) {
          return { ok: false, value: String(e) };
        }
      });
      if (!save.ok) throw new Error(`save failed: ${save.value}`);
      results.save20.push(save.ms);
      const load = await answerOf(page, await page.evaluate(() => window.__send('annots_load', {})));
      if (!load.ok || load.length !== 20 * MiB) throw new Error(`load gave ${load.length} characters`);
      results.load20.push(load.ms);
      const refused = await answerOf(page, await page.evaluate(() => window.__send('annots_save', { json: window.__record50 })));
      if (refused.ok || !String(refused.value).includes('50MB')) throw new Error(`the 50 MiB record was not refused: ${refused.value}`);
      results.call50.push(refused.ms);
      const fetched = await page.evaluate(async (url) => {
        const start = performance.now();
        const answer = await fetch(url);
        const bytes = (await answer.arrayBuffer()).byteLength;
        return { status: answer.status, bytes, ms: Math.round(performance.now() - start) };
      }, chapterUrl);
      if (fetched.status !== 200 || fetched.bytes < 50 * MiB) throw new Error(`chapter answer ${fetched.status}, ${fetched.bytes} bytes`);
      results.answer50.push(fetched.ms);
    }
  } finally {
    await program.stop();
  }
  return results;
}

const results = await main();
const summary = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, v.length ? { median: median(v), all: v } : null]));
console.log(JSON.stringify({ program: programPath, rounds, ...summary }, null, 1));
