// pubcore-inspect: opens each book file named on the command line as the reader would and prints its
// manifest and positions list, or the failure text. With --stats it also reports the time to open (the
// median of --repeat N openings) and the process's peak memory once the book is open.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/open_publication.hpp"
#include "model/json_read.hpp"

namespace {

constexpr std::string_view kUsage = "usage: pubcore-inspect [--stats] [--repeat N] BOOK...\n";

struct Options {
  bool stats = false;
  int repeat = 1;
  std::vector<std::string> paths;
};

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

using Millis = std::chrono::duration<double, std::milli>;

Millis median(std::vector<Millis> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Returns false when the book could not be opened.
bool inspect(const std::string& path, const Options& options) {
  std::vector<Millis> times;
  auto open_timed = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto book = pubcore::formats::open_publication(path);
    times.push_back(std::chrono::steady_clock::now() - start);
    return book;
  };
  const auto book = open_timed();
  for (int i = 1; i < options.repeat && book; ++i) open_timed();
  const long peak_after_open = peak_rss_kib();  // before writing the JSON out, which is the tool's own cost

  std::cout << "== " << path << '\n';
  if (book) {
    std::cout << "manifest: " << pubcore::model::dump_json(book->publication_manifest) << '\n'
              << "positions: " << pubcore::model::dump_json(book->positions_list) << '\n';
  } else {
    std::cout << "error: " << book.error() << '\n';
  }
  if (options.stats) {
    char line[128];
    std::snprintf(line, sizeof line, "stats: open_ms=%.3f peak_rss_kib=%ld", median(times).count(), peak_after_open);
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
