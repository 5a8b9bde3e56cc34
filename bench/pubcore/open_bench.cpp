// Time to open each book of the corpus (VV_CORPUS_DIR in the environment, else the build's corpus).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/open_publication.hpp"

namespace fs = std::filesystem;

namespace {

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

void open_book(benchmark::State& state, const fs::path& path) {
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
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = corpus_dir();
  for (const auto& path : books(root)) {
    benchmark::RegisterBenchmark(("open/" + fs::relative(path, root).string()).c_str(), open_book, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
