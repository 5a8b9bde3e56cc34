// Serving from the open book and listing the library, as the page would ask for them.
#include <benchmark/benchmark.h>

#include "formats/open_publication.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"
#include "support/zip_builder.hpp"

namespace fs = std::filesystem;
using namespace app::lib;

namespace {

std::string long_chapter() {
  std::string body;
  for (int i = 0; i < 400; ++i) body += "<p>문단 " + std::to_string(i) + " 의 본문이 여기에 있습니다. Lorem ipsum dolor sit amet.</p>\n";
  return body;
}

EpubRequest request(std::string rest, Headers headers = {}) {
  headers.emplace_back("Origin", "http://app.localhost");
  return {"GET", "http://epub.localhost/" + startup_token() + "/" + rest, std::move(headers), {}};
}

void ServeChapter(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::FakeApp app(dir.path());
  test_support::EpubSpec spec;
  spec.chapter = long_chapter();
  const auto path = dir.path() / "book.epub";
  test_support::write_epub(path, spec);
  app.current().replace(*pubcore::formats::open_publication(path));
  const auto req = request("OEBPS/ch1.xhtml");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = serve_epub_request(app, req);
    if (answer.status != 200) state.SkipWithError("chapter not served");
    bytes += answer.body.size();
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(ServeChapter)->Unit(benchmark::kMicrosecond);

// A 64 KiB range from the middle of a 64 MiB stored entry: only those bytes are read.
void StoredEntryRange(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::FakeApp app(dir.path());
  const auto package = dir.path() / "audio.zip";
  pubcore::test_support::ZipBuilder b;
  b.add("audio.mp3", std::string(std::size_t{64} << 20, 'a'));
  b.write(package);
  app.current().replace(test_support::zip_book(package));
  const auto req = request("audio.mp3", {{"Range", "bytes=33554432-33619967"}});
  for (auto _ : state) {
    auto answer = serve_epub_request(app, req);
    if (answer.status != 206) state.SkipWithError("range not served");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(StoredEntryRange)->Unit(benchmark::kMicrosecond);

void ListLibrary(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::FakeApp app(dir.path());
  const auto books = *books_dir(app);
  const auto count = state.range(0);
  for (std::int64_t i = 0; i < count; ++i) {
    const auto book = books / ("book-" + std::to_string(i) + ".epub");
    test_support::write_file(book, std::string(1024, 'x'));
    test_support::write_file(sidecar_path(book, kMetaSuffix),
                             R"({"author":"저자","cover":true,"identifier":"id-)" + std::to_string(i) +
                                 R"(","title":"책 )" + std::to_string(i) + R"("})");
    test_support::write_file(sidecar_path(book, kCoverSuffix), test_support::png_bytes());
  }
  for (auto _ : state) {
    auto listed = library_list(app, app.current());
    if (!listed || static_cast<std::int64_t>(listed->size()) != count) state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(ListLibrary)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
