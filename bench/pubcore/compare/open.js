// Opens one book with r2-shared-js as pubcore-inspect does with open_publication: parse it and write its
// manifest as JSON, REPEAT times, then prints the median time and the peak memory in the same form.
const { PublicationParsePromise } = require("r2-shared-js/dist/es8-es2017/src/parser/publication-parser");
const { TaJsonSerialize } = require("r2-lcp-js/dist/es8-es2017/src/serializable");
async function main() {
  const [file, repeat] = [process.argv[2], Number(process.argv[3] || 1)];
  const times = [];
  for (let i = 0; i < repeat; i++) {
    const t0 = process.hrtime.bigint();
    const pub = await PublicationParsePromise(file);
    JSON.stringify(TaJsonSerialize(pub));
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    pub.freeDestroy && pub.freeDestroy();
  }
  times.sort((a, b) => a - b);
  console.log(`stats: open_ms=${times[Math.floor(times.length / 2)].toFixed(3)} peak_rss_kib=${Math.round(process.resourceUsage().maxRSS)}`);
}
main().catch((e) => { console.log("error: " + e); process.exit(1); });
