// Opening generated EPUB books (150 chapters; 2000 chapters, about 11 MB) through open_publication and
// reading one chapter by href. Each book's peak memory is measured in a fresh child process running
// this program with --peak-rss BOOK CHAPTERS, so the numbers hold only one open and one chapter read.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "formats/open_publication.hpp"
#include "resource/resource.hpp"
#include "support/zip_builder.hpp"

// Writes generated EPUB files and measures opening them, reading their middle chapter, and how far
// both raise peak memory. main writes the books first, registers three benchmarks for each
// GeneratedBook, and removes the files after the run. The memory case starts this same executable
// again with posix_spawn; the child prints one number on stdout, which the parent reads through a
// pipe. Writing and reading both take entry names from chapter_href, and the reader picks a
// chapter from the stored count, so the count must match the file.
extern char** environ;

namespace fs = std::filesystem;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;

namespace {

constexpr std::size_t kSmallChapterBytes = 12'000;
constexpr std::size_t kLargeChapterBytes = 17'000;  // about 11 MB for 2000 chapters

// Path from the archive root. The manifest and nav in write_book leave out OEBPS/, because their
// hrefs resolve against the folder they lie in.
std::string chapter_href(int i) { return "OEBPS/text/chapter" + std::to_string(i) + ".xhtml"; }

// Prose-like text from a fixed seed: compresses about as well as real books do.
std::string chapter_text(std::mt19937& rng, std::size_t bytes) {
  static constexpr std::string_view kWords[] = {"the",   "whale", "sea",  "captain", "ship",   "white", "harpoon",
                                                "ocean", "storm", "deck", "sailor",  "voyage", "night", "wind"};
  std::string body;
  // The size is tested before each paragraph, so the text ends at the first paragraph that reaches
  // or passes `bytes`.
  while (body.size() < bytes) {
    body += "<p>";
    for (int w = 0; w < 40; ++w) {
      // Plain modulo keeps the text the same on every standard library; the results of
      // uniform_int_distribution may differ between them.
      body += kWords[rng() % std::size(kWords)];
      // The random letter turns 14 words into 14 * 26 = 364 forms, so deflate finds fewer repeats.
      body += static_cast<char>('a' + rng() % 26);
      body += ' ';
    }
    body += "</p>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c"
         "</title></head><body>" +
         body + "</body></html>";
}

// The file name holds only the chapter count, so books in the same folder need different counts or
// the later one replaces the earlier.
fs::path write_book(int chapters, std::size_t chapter_bytes, const fs::path& dir = fs::temp_directory_path()) {
  // One generator runs through the whole book: chapters differ from each other, yet each run
  // writes the same text.
  std::mt19937 rng(42);
  std::string manifest, spine, nav;
  ZipBuilder zip;
  // EPUB wants this entry first and uncompressed, hence its place ahead of the others and no
  // Method::Deflate.
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml",
          "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
          "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
          "</container>",
          Method::Deflate);
  for (int i = 0; i < chapters; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += "<item id=\"" + id + "\" href=\"text/chapter" + std::to_string(i) +
                ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    spine += "<itemref idref=\"" + id + "\"/>";
    nav += "<li><a href=\"text/chapter" + std::to_string(i) + ".xhtml\">Chapter " + std::to_string(i) + "</a></li>";
    zip.add(chapter_href(i), chapter_text(rng, chapter_bytes), Method::Deflate);
  }
  zip.add("OEBPS/nav.xhtml",
          "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
          "<nav epub:type=\"toc\"><ol>" +
              nav + "</ol></nav></body></html>",
          Method::Deflate);
  zip.add("OEBPS/content.opf",
          "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bench</dc:title>"
          "<dc:identifier id=\"id\">urn:uuid:bench</dc:identifier><dc:language>en</dc:language></metadata>"
          "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>" +
              manifest + "</manifest><spine>" + spine + "</spine></package>",
          Method::Deflate);
  const fs::path path = dir / ("epub-bench-" + std::to_string(chapters) + ".epub");
  zip.write(path);
  return path;
}

struct GeneratedBook {
  int chapters;
  fs::path path;
};

void open_book(benchmark::State& state, const GeneratedBook& book) {
  for (auto _ : state) {
    // The book is destroyed at the end of each pass, so its teardown is timed along with the open.
    auto opened = pubcore::formats::open_publication(book.path);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      // A range-for over the state does not end by itself after SkipWithError.
      break;
    }
    benchmark::DoNotOptimize(opened);
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(book.path));
}

void read_chapter(benchmark::State& state, const GeneratedBook& book) {
  const auto opened = pubcore::formats::open_publication(book.path);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  // The middle chapter: 75 of 150, 1000 of 2000. The href is built here to keep that out of the
  // timing.
  const std::string href = chapter_href(book.chapters / 2);
  for (auto _ : state) {
    auto resource = pubcore::resource::read_resource(*opened, href);
    if (!resource) {
      state.SkipWithError(resource.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(resource);
  }
}

// Peak resident memory of this process image (VmHWM); unlike ru_maxrss it does not carry over an exec.
long max_rss_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    // Other lines fail at the first literal and leave kib at -1; "VmHWM:    9120 kB" gives 9120.
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Child mode: prints the growth of peak memory caused by one open and one chapter read.
int measure_peak(const char* path, int chapters) {
  // The high-water mark never falls, so the difference is what the open and the read add above
  // startup: 9000 before and 21000 after prints 12000.
  const long before = max_rss_kib();
  const auto opened = pubcore::formats::open_publication(path);
  if (!opened) return 1;
  const auto chapter = pubcore::resource::read_resource(*opened, chapter_href(chapters / 2));
  if (!chapter) return 1;
  std::printf("%ld\n", max_rss_kib() - before);
  return 0;
}

// Runs this program in --peak-rss mode and reads its answer; -1 when that fails.
double child_peak_kib(const GeneratedBook& book) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string path = book.path.string();
  const std::string chapters = std::to_string(book.chapters);
  // argv holds bare pointers into exe, path and chapters, so those strings must live until
  // posix_spawn returns.
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--peak-rss"), const_cast<char*>(path.c_str()),
                  const_cast<char*>(chapters.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the read; otherwise a child that exits without
  // printing would leave the read waiting forever.
  close(fds[1]);
  char buffer[64] = {};
  // Reading one byte less than the buffer keeps a final zero for stod.
  const ssize_t n = spawned == 0 ? read(fds[0], buffer, sizeof buffer - 1) : -1;
  close(fds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  // Covers a failed spawn (n is -1), a child that printed nothing, death by signal and a nonzero
  // exit from measure_peak.
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::stod(buffer);
}

void peak_memory(benchmark::State& state, const GeneratedBook& book) {
  double kib = -1;
  for (auto _ : state) kib = child_peak_kib(book);
  state.counters["peak_rss_growth_kib"] = kib;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode must be handled before any book is written, or generating the books would raise the
  // peak it is meant to measure.
  if (argc == 4 && std::string_view(argv[1]) == "--peak-rss") return measure_peak(argv[2], std::stoi(argv[3]));
  // Leaves the two books in a folder, for the inspection tool or a profiler.
  if (argc == 3 && std::string_view(argv[1]) == "--write-books") {
    // The two calls may run in either order, but the 150-chapter path is printed first.
    std::printf("%s\n%s\n", write_book(150, kSmallChapterBytes, argv[2]).c_str(),
                write_book(2000, kLargeChapterBytes, argv[2]).c_str());
    return 0;
  }

  static const GeneratedBook kBooks[] = {{150, write_book(150, kSmallChapterBytes)},
                                         {2000, write_book(2000, kLargeChapterBytes)}};
  for (const GeneratedBook& book : kBooks) {
    const std::string suffix = std::to_string(book.chapters) + "_chapters";
    benchmark::RegisterBenchmark(("open/" + suffix).c_str(), open_book, book)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("read_chapter/" + suffix).c_str(), read_chapter, book)->Unit(benchmark::kMicrosecond);
    // One iteration, since each starts a process and the result is the counter, not the time.
    benchmark::RegisterBenchmark(("peak_memory/" + suffix).c_str(), peak_memory, book)->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const GeneratedBook& book : kBooks) fs::remove(book.path);
  return 0;
}
