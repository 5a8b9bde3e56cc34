// pubcore-inspect: opens each book file named on the command line as the reader would and prints its
// manifest and positions list, or the failure text.
//
// With --stats it also reports, for each book, on a line of its own:
//   cold_ms       the first open of the book in this process (cold only for the first book of a fresh process)
//   warm_ms       the median of the --repeat N - 1 opens that follow (absent when N is 1)
//   peak_rss_kib  the process's peak memory after the first open, before any output is written
//   held_kib      heap memory the open book holds (what the reader keeps while the book is open)
//   positions     the number of positions, with positions_json_ms: the time to write their JSON text (to
//                 standard output, or nowhere with --quiet)
// --quiet writes the two JSON texts without printing them (for comparisons, where printing is not the
// program's work).


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/open_publication.hpp"
#include "model/json_read.hpp"
#include "model/positions.hpp"
#include "process_memory.hpp"

namespace {

using bench::heap_in_use;
using bench::peak_rss_kib;

constexpr std::string_view kUsage = "usage: pubcore-inspect [--stats] [--quiet] [--repeat N] BOOK...\n";

struct Options {
  bool stats = false;
  bool quiet = false;
  int repeat = 1;
  std::vector<std::string> paths;
};

using Millis = std::chrono::duration<double, std::milli>;
using Clock = std::chrono::steady_clock;

std::optional<Millis> median(std::vector<Millis> times) {
  if (times.empty()) return std::nullopt;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Returns false when the book could not be opened.
bool inspect(const std::string& path, const Options& options) {
  const std::size_t heap_before = heap_in_use();
  auto start = Clock::now();
  const auto book = pubcore::formats::open_publication(path);
  const Millis cold = Clock::now() - start;
  const long peak_after_open = peak_rss_kib();
  const std::size_t heap_held = std::max(heap_in_use(), heap_before) - heap_before;

  std::vector<Millis> warm;
  for (int i = 1; i < options.repeat && book; ++i) {
    start = Clock::now();
    auto again = pubcore::formats::open_publication(path);
    warm.push_back(Clock::now() - start);
  }

  if (!options.quiet) std::cout << "== " << path << '\n';
  Millis positions_json{};
  std::size_t positions = 0;
  if (book) {
    const std::string manifest = pubcore::model::dump_json(book->publication_manifest);
    if (!options.quiet) std::cout << "manifest: " << manifest << '\n' << "positions: ";
    // The positions text goes out as it is written, as the reader sends it; --quiet drops the pieces.
    start = Clock::now();
    pubcore::model::write_positions_json(book->positions_list, [&](std::string_view piece) {
      if (!options.quiet) std::cout << piece;
      return true;
    });
    positions_json = Clock::now() - start;
    positions = book->positions_list.total;
    if (!options.quiet) std::cout << '\n';
  } else {
    std::cout << "error: " << book.error() << '\n';
  }
  if (options.stats) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "stats: cold_ms=%.3f", cold.count());
    if (const auto m = median(warm)) n += std::snprintf(line + n, sizeof line - n, " warm_ms=%.3f", m->count());
    std::snprintf(line + n, sizeof line - n, " peak_rss_kib=%ld held_kib=%zu positions=%zu positions_json_ms=%.3f",
                  peak_after_open, heap_held / 1024, positions, positions_json.count());
    std::cout << line << '\n';
  }
  return book.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--repeat" && i + 1 < argc) {
      options.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      options.paths.emplace_back(arg);
    }
  }
  if (options.paths.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  bool all_opened = true;
  for (const auto& path : options.paths) all_opened = inspect(path, options) && all_opened;
  return all_opened ? 0 : 1;
}
