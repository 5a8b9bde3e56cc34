// Opening books: each book of the corpus (VV_CORPUS_DIR in the environment, else the build's corpus) and
// of VV_BENCH_BOOKS (a folder, e.g. the books bench/pubcore/compare/make-books.js writes).
//
// The benchmark's own iterations are warm opens: the same book again in a process whose heap and page
// cache have seen it. A first open is measured apart, in a fresh process (this program run again with
// --cold-open), and reported with the warm figures as counters:
//   cold_ms        the first open in the fresh process
//   peak_rss_kib   that process's peak memory after the open
//   held_kib       heap memory the open book holds
//   positions      its number of positions, with ns_per_position (cold time) and bytes_per_position (held)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/open_publication.hpp"
#include "process_memory.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench::heap_in_use;
using bench::peak_rss_kib;

fs::path corpus_dir() {
  const char* env = std::getenv("VV_CORPUS_DIR");
  return env && *env ? fs::path(env) : fs::path(VV_CORPUS_DIR);
}

std::vector<fs::path> books(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() != ".md") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The child's side: one open, then "cold_ms held_kib positions peak_rss_kib" on standard output.
int cold_open(const char* path) {
  const std::size_t before = heap_in_use();
  const auto start = std::chrono::steady_clock::now();
  const auto book = pubcore::formats::open_publication(path);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!book) return 1;
  const std::size_t held = std::max(heap_in_use(), before) - before;
  std::printf("%.3f %zu %zu %ld\n", took.count(), held / 1024, std::size_t(book->positions_list.total),
              peak_rss_kib());
  return 0;
}

struct Cold {
  double ms = 0;
  long peak_rss_kib = 0;
  std::size_t held_kib = 0;
  std::size_t positions = 0;
};

std::optional<Cold> run_cold(const fs::path& book) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--cold-open";
  std::string target = book.string();
  char* argv[] = {self.data(), flag.data(), target.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  Cold cold;
  if (std::sscanf(text.c_str(), "%lf %zu %zu %ld", &cold.ms, &cold.held_kib, &cold.positions, &cold.peak_rss_kib) != 4)
    return std::nullopt;
  return cold;
}

void open_book(benchmark::State& state, const fs::path& path) {
  // Google Benchmark calls this more than once per book; the fresh process runs once.
  static std::map<fs::path, std::optional<Cold>> cold_runs;
  if (!cold_runs.contains(path)) cold_runs[path] = run_cold(path);
  for (auto _ : state) {
    auto book = pubcore::formats::open_publication(path);
    if (!book) {
      state.SkipWithError(book.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(book);
  }
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(fs::file_size(path, ec));
  if (const auto& cold = cold_runs[path]) {
    state.counters["cold_ms"] = cold->ms;
    state.counters["peak_rss_kib"] = static_cast<double>(cold->peak_rss_kib);
    state.counters["held_kib"] = static_cast<double>(cold->held_kib);
    state.counters["positions"] = static_cast<double>(cold->positions);
    if (cold->positions > 0) {
      state.counters["ns_per_position"] = cold->ms * 1e6 / static_cast<double>(cold->positions);
      state.counters["bytes_per_position"] = cold->held_kib * 1024.0 / static_cast<double>(cold->positions);
    }
  }
}

void register_books(const fs::path& root, const std::string& prefix) {
  for (const auto& path : books(root)) {
    benchmark::RegisterBenchmark((prefix + fs::relative(path, root).string()).c_str(), open_book, path)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--cold-open") == 0) return cold_open(argv[2]);
  register_books(corpus_dir(), "open/");
  if (const char* extra = std::getenv("VV_BENCH_BOOKS"); extra && *extra) register_books(extra, "open/generated/");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
