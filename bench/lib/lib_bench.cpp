// Serving from the open book and listing the library, as the page would ask for them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

// Times serving chapters and a byte range from the open book, and listing a library folder. Each
// benchmark sets up its own temporary folder and FakeApp and writes or picks its files before the
// loop, so the loop holds little more than serve_epub_request or library_list and a check of the
// answer. The serving cases must put a book into app.current() first, as requests are answered
// from it. Their URLs come from request, which joins the startup token and a path inside the book.
std::string long_chapter() {
  std::string body;
  // Some 81 bytes of UTF-8 plus the number, as each Hangul syllable takes three bytes; 400
  // paragraphs come to about 33 KB.
  for (int i = 0; i < 400; ++i) body += "<p>문단 " + std::to_string(i) + " 의 본문이 여기에 있습니다. Lorem ipsum dolor sit amet.</p>\n";
  return body;
}

EpubRequest request(std::string rest, Headers headers = {}) {
  // The headers are taken by value, so a caller's own, such as Range, stay in front and Origin is
  // added last.
  headers.emplace_back("Origin", "http://app.localhost");
  return {"GET", "http://epub.localhost/" + startup_token() + "/" + rest, std::move(headers), {}};
}

void ServeChapter(benchmark::State& state) {
  // Declared before the app, so it is destroyed after it and the folder outlives whatever the app
  // holds.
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

// A book of `chapters` chapters of about 2 KiB (deflated), its OPF and navigation document listing them all.
void write_long_book(const fs::path& path, int chapters) {
  std::string items, spine, links;
  pubcore::test_support::ZipBuilder zip;
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml",
          R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
          R"(<rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)",
          pubcore::test_support::Method::Deflate);
  // One text serves every chapter; the book is meant to be long in entries, not in content.
  std::string text = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body>";
  while (text.size() < 2 * 1024) text += "<p>It was the best of times, it was the worst of times.</p>\n";
  text += "</body></html>";
  for (int i = 1; i <= chapters; ++i) {
    // Numbering starts at 1. The manifest and nav use the bare name, which resolves against
    // OEBPS/, while the archive entry below needs the full path.
    const std::string name = "c" + std::to_string(i) + ".xhtml";
    items += R"(<item id="c)" + std::to_string(i) + R"(" href=")" + name + R"(" media-type="application/xhtml+xml"/>)";
    spine += R"(<itemref idref="c)" + std::to_string(i) + R"("/>)";
    links += R"(<li><a href=")" + name + R"(">Chapter</a></li>)";
    zip.add("OEBPS/" + name, text, pubcore::test_support::Method::Deflate);
  }
  zip.add("OEBPS/package.opf",
          R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)"
          R"(<dc:title>Long</dc:title><dc:language>en</dc:language><dc:identifier>urn:x</dc:identifier></metadata><manifest>)"
          R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)" +
              items + "</manifest><spine>" + spine + "</spine></package>",
          pubcore::test_support::Method::Deflate);
  zip.add("OEBPS/nav.xhtml",
          R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>)"
          R"(<nav epub:type="toc"><ol>)" + links + "</ol></nav></body></html>",
          pubcore::test_support::Method::Deflate);
  zip.write(path);
}

// A chapter request as the page makes it, in moby-dick (135 chapters) and in a book of 10,000: the
// requests go through the first hundred chapters in turn. The package's directory is read once, when
// the book is loaded; a request opens the file, checks that it is unchanged and reads one entry.
void ServeBookChapter(benchmark::State& state, const std::string& which) {
  test_support::TempDir dir;
  test_support::FakeApp app(dir.path());
  // The corpus folder is fixed at compile time, and this case needs the file to exist there.
  fs::path path = fs::path(VV_CORPUS_DIR) / "epub/moby-dick.epub";
  if (which != "moby-dick") {
    path = dir.path() / "long.epub";
    // Any value other than "moby-dick" leads here; the string "10000" is never parsed, so the
    // count must be changed in this call.
    write_long_book(path, 10'000);
  }
  auto book = pubcore::formats::open_publication(path);
  if (!book) return state.SkipWithError(book.error().c_str());
  std::vector<EpubRequest> requests;
  // Taking hrefs from the manifest makes the loop work for both books without knowing their file
  // names. The requests are built ahead so that string work stays out of the timing.
  for (const auto& link : book->publication_manifest["readingOrder"]) {
    if (requests.size() == 100) break;
    requests.push_back(request(link["href"].get<std::string>()));
  }
  // The move must come after the loop above, which still reads the manifest from book.
  app.current().replace(std::move(*book));
  std::size_t next = 0;
  for (auto _ : state) {
    // With 100 requests, the 101st pass starts again at index 0. The remainder needs at least one
    // reading-order entry.
    auto answer = serve_epub_request(app, requests[next++ % requests.size()]);
    if (answer.status != 200) state.SkipWithError("chapter not served");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK_CAPTURE(ServeBookChapter, moby_dick, std::string("moby-dick"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ServeBookChapter, chapters_10000, std::string("10000"))->Unit(benchmark::kMicrosecond);

// A 64 KiB range from the middle of a 64 MiB stored entry: only those bytes are read.
void StoredEntryRange(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::FakeApp app(dir.path());
  const auto package = dir.path() / "audio.zip";
  pubcore::test_support::ZipBuilder b;
  // Added without Method::Deflate: in a stored entry, a byte offset in the content is also an
  // offset in the file's data, so a range can be read directly.
  b.add("audio.mp3", std::string(std::size_t{64} << 20, 'a'));
  b.write(package);
  app.current().replace(test_support::zip_book(package));
  // Both ends are inclusive: the range starts at 32 MiB (33554432) and covers 33619967 - 33554432
  // + 1 = 65536 bytes.
  const auto req = request("audio.mp3", {{"Range", "bytes=33554432-33619967"}});
  for (auto _ : state) {
    auto answer = serve_epub_request(app, req);
    // 206 is the status for partial content; a 200 would mean the range was not applied.
    if (answer.status != 206) state.SkipWithError("range not served");
    benchmark::DoNotOptimize(answer);
  }
  // 65536 is the length of the range requested above, so the two must change together.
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
    // These bytes are no ZIP archive, so author and title can come only from the sidecar written
    // next.
    test_support::write_file(book, std::string(1024, 'x'));
    // For i = 7 the sidecar holds identifier "id-7" and a title ending in 7, so no two books share
    // them.
    test_support::write_file(sidecar_path(book, kMetaSuffix),
                             R"({"author":"저자","cover":true,"identifier":"id-)" + std::to_string(i) +
                                 R"(","title":"책 )" + std::to_string(i) + R"("})");
    test_support::write_file(sidecar_path(book, kCoverSuffix), test_support::png_bytes());
  }
  for (auto _ : state) {
    // Each pass lists the folder anew, and the size check makes sure that none of the books was
    // left out.
    auto listed = library_list(app, app.current());
    if (!listed || static_cast<std::int64_t>(listed->size()) != count) state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(listed);
  }
}
// 500 is the number of books, which the function reads as state.range(0).
BENCHMARK(ListLibrary)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
