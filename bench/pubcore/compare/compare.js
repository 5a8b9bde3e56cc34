// Runs pubcore-inspect and the JavaScript parser alternately on the same books and prints, per book, the
// whole process (wall time from start to exit, peak memory), the first open inside the process, the
// median of warm opens, and the ratios. Started by compare.sh, which sets INSPECT and the book list.
//
// Each round starts one fresh process per parser and book, the two parsers taking turns to go first;
// the figures are medians over ROUNDS rounds. Warm opens come from one further process per parser and
// book that opens it WARM + 1 times.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const inspect = process.env.INSPECT;
const rounds = Number(process.env.ROUNDS || 5);
const warmOpens = Number(process.env.WARM || 5);
const books = process.argv.slice(2);

const parsers = {
  ours: (book, repeat) => [inspect, ['--stats', '--quiet', '--repeat', String(repeat), book]],
  js: (book, repeat) => [process.execPath, [path.join(__dirname, 'open.js'), book, String(repeat)]],
};

function run(parser, book, repeat) {
  const [command, args] = parsers[parser](book, repeat);
  const t0 = process.hrtime.bigint();
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
  const wallMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const line = (result.stdout || '').split('\n').find((l) => l.startsWith('stats:'));
  if (result.status !== 0 || !line) return null;
  const stats = { wallMs };
  for (const [, key, value] of line.matchAll(/(\w+)=([0-9.]+)/g)) stats[key] = Number(value);
  return stats;
}

const median = (values) => {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};

function measure(book) {
  const samples = { ours: [], js: [] };
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ['js', 'ours'] : ['ours', 'js'];
    for (const parser of order) samples[parser].push(run(parser, book, 1));
  }
  const out = {};
  for (const parser of ['ours', 'js']) {
    const ok = samples[parser].filter(Boolean);
    if (!ok.length) {
      out[parser] = null;
      continue;
    }
    const warm = warmOpens > 0 ? run(parser, book, warmOpens + 1) : null;
    out[parser] = {
      wallMs: median(ok.map((s) => s.wallMs)),
      coldMs: median(ok.map((s) => s.cold_ms)),
      warmMs: warm ? warm.warm_ms : NaN,
      peakKib: median(ok.map((s) => s.peak_rss_kib)),
      heldKib: median(ok.map((s) => s.held_kib)),
      positions: ok[0].positions,
      positionsJsonMs: median(ok.map((s) => s.positions_json_ms)),
    };
  }
  return out;
}

const f = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : '-');
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : '-');

const header = [
  'book', 'positions',
  'wall ours', 'wall js', 'js/ours',
  'open ours', 'open js', 'warm ours', 'warm js',
  'peak MiB ours', 'peak MiB js', 'ours/js',
  'held KiB', 'B/pos', 'pos.json ms',
];
console.log(`rounds=${rounds} warm=${warmOpens} (times in ms; wall and peak are the whole process)`);
console.log(`| ${header.join(' | ')} |`);
console.log(`|${header.map((_, i) => (i ? '---:' : '---')).join('|')}|`);
for (const book of books) {
  const { ours, js } = measure(book);
  const o = ours || {};
  const j = js || {};
  const bytesPerPosition = o.positions ? (o.heldKib * 1024) / o.positions : NaN;
  console.log(`| ${[
    path.basename(book), o.positions ?? '-',
    f(o.wallMs), f(j.wallMs), ratio(j.wallMs, o.wallMs),
    f(o.coldMs, 2), f(j.coldMs, 2), f(o.warmMs, 2), f(j.warmMs, 2),
    f(o.peakKib / 1024), f(j.peakKib / 1024), ratio(o.peakKib, j.peakKib),
    o.heldKib ?? '-', f(bytesPerPosition, 0), f(o.positionsJsonMs, 2),
  ].join(' | ')} |`);
}
