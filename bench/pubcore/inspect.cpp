// pubcore-inspect: opens each book file named on the command line as the reader would and prints its
// manifest and positions list, or the failure text. With --stats it also reports the time to open and
// the process's peak memory so far.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "epub/json_read.hpp"
#include "formats/open_publication.hpp"

namespace {

constexpr std::string_view kUsage = "usage: pubcore-inspect [--stats] BOOK...\n";

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

// Returns false when the book could not be opened.
bool inspect(const std::string& path, bool stats) {
  const auto start = std::chrono::steady_clock::now();
  const auto book = pubcore::formats::open_publication(path);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

  std::cout << "== " << path << '\n';
  if (book) {
    std::cout << "manifest: " << pubcore::epub::dump_json(book->publication_manifest) << '\n'
              << "positions: " << pubcore::epub::dump_json(book->positions_list) << '\n';
  } else {
    std::cout << "error: " << book.error() << '\n';
  }
  if (stats) {
    char line[128];
    std::snprintf(line, sizeof line, "stats: open_ms=%.3f peak_rss_kib=%ld", elapsed.count(), peak_rss_kib());
    std::cout << line << '\n';
  }
  return book.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  bool stats = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stats") {
      stats = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  bool all_opened = true;
  for (const auto& path : paths) all_opened = inspect(path, stats) && all_opened;
  return all_opened ? 0 : 1;
}
