// Opens one book with r2-shared-js as pubcore-inspect --stats --quiet does with open_publication: parse it
// and write its manifest as JSON text, REPEAT times; prints the first open (cold), the median of the
// others (warm) and the peak memory after the first open in the same form as the inspector.
const { PublicationParsePromise } = require('r2-shared-js/dist/es8-es2017/src/parser/publication-parser');
const { TaJsonSerialize } = require('r2-lcp-js/dist/es8-es2017/src/serializable');

// The process's own high-water mark, as the inspector reads it.
function peakRssKib() {
  const match = /VmHWM:\s*(\d+) kB/.exec(require('node:fs').readFileSync('/proc/self/status', 'utf8'));
  return match ? Number(match[1]) : 0;
}

async function openOnce(file) {
  const t0 = process.hrtime.bigint();
  const pub = await PublicationParsePromise(file);
  JSON.stringify(TaJsonSerialize(pub));
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (pub.freeDestroy) pub.freeDestroy();
  return ms;
}

async function main() {
  const [file, repeat] = [process.argv[2], Number(process.argv[3] || 1)];
  const cold = await openOnce(file);
  const peak = peakRssKib();
  const warm = [];
  for (let i = 1; i < repeat; i++) warm.push(await openOnce(file));
  warm.sort((a, b) => a - b);
  const warmText = warm.length ? ` warm_ms=${warm[Math.floor(warm.length / 2)].toFixed(3)}` : '';
  console.log(`stats: cold_ms=${cold.toFixed(3)}${warmText} peak_rss_kib=${Math.round(peak)}`);
}
main().catch((e) => {
  console.log('error: ' + e);
  process.exit(1);
});
