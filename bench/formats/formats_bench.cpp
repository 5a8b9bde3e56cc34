// Opening generated DAISY 2.02, DAISY 3 and LPF packages of n headings or tracks, n growing fourfold.
// The reported complexity should come out as O(N): one SMIL document behind thousands of headings is read
// and parsed once per load.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "formats/open_publication.hpp"
#include "support/zip_builder.hpp"

namespace fs = std::filesystem;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;

namespace {

// Times open_publication on packages generated as strings, at 1024, 4096 and 16384 items. Each
// benchmark passes a kind to open_generated, which asks the shared Packages cache for a file; the
// cache builds and writes it on first request and keeps it until the program exits. The size then
// goes to the library, which fits the times against it. Links and their targets inside the
// documents match only because both are built from the same index through id.
std::string id(int i) { return std::to_string(i); }

// One NCC heading per clip, all pointing into one large SMIL document over one text document.
ZipBuilder daisy202_book(int n, bool with_text) {
  std::string ncc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><head><title>Bench</title></head><body>";
  std::string smil = "<?xml version=\"1.0\" encoding=\"utf-8\"?><smil><body><seq>";
  std::string content = "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body>";
  for (int i = 0; i < n; ++i) {
    // For i = 25 the chain is heading 25, big.smil#p25, then content.html#t25 and
    // audio/track2.mp3.
    ncc += "<h2><a href=\"big.smil#p" + id(i) + "\">Heading " + id(i) + "</a></h2>";
    smil += "<par id=\"p" + id(i) + "\">";
    if (with_text) smil += "<text src=\"content.html#t" + id(i) + "\"/>";
    // Ten clips in a row share a file name: 0 to 9 use track0, 10 to 19 use track1. These are
    // names only; no audio entry is added to the package.
    smil += "<audio src=\"audio/track" + id(i / 10) + ".mp3\" clip-begin=\"npt=0s\" clip-end=\"npt=1s\"/></par>";
    content += "<p id=\"t" + id(i) + "\">Paragraph " + id(i) + "</p>";
  }
  ncc += "</body></html>";
  smil += "</seq></body></smil>";
  content += "</body></html>";
  ZipBuilder zip;
  zip.add("book/ncc.html", ncc, Method::Deflate).add("book/big.smil", smil, Method::Deflate);
  // Must follow the same flag as the text links in the SMIL, or those links would point at an
  // entry that is not there.
  if (with_text) zip.add("book/content.html", content, Method::Deflate);
  return zip;
}

// n levels in one DTBook, an NCX entry per level through one large SMIL.
ZipBuilder daisy3_book(int n) {
  std::string dtbook = "<?xml version=\"1.0\" encoding=\"utf-8\"?><dtbook><head/><book><bodymatter>";
  std::string smil = "<?xml version=\"1.0\" encoding=\"utf-8\"?><smil><body><seq>";
  std::string ncx = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ncx><navMap>";
  for (int i = 0; i < n; ++i) {
    dtbook += "<level1 id=\"l" + id(i) + "\"><hd>Chapter " + id(i) + "</hd><p><sent>Sentence " + id(i) +
              "</sent><pagenum page=\"normal\" id=\"pg" + id(i) + "\">" + id(i) + "</pagenum></p></level1>";
    // The NCX entry points at p7 in the SMIL, and p7 points at l7 in the DTBook, so the NCX
    // reaches a level only through the SMIL.
    smil += "<par id=\"p" + id(i) + "\"><text src=\"book.xml#l" + id(i) + "\"/><audio src=\"a.mp3\"/></par>";
    ncx += "<navPoint><navLabel><text>Chapter " + id(i) + "</text></navLabel><content src=\"big.smil#p" + id(i) +
           "\"/></navPoint>";
  }
  dtbook += "</bodymatter></book></dtbook>";
  smil += "</seq></body></smil>";
  ncx += "</navMap></ncx>";
  // The spine names the SMIL (item s), not the DTBook, which is tied in by the manifest and the
  // SMIL's text links.
  const std::string opf =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><package><metadata><dc:Title xmlns:dc=\"d\">Bench</dc:Title>"
      "</metadata><manifest><item id=\"b\" href=\"book.xml\" media-type=\"application/x-dtbook+xml\"/>"
      "<item id=\"n\" href=\"nav.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"s\" href=\"big.smil\" media-type=\"application/smil\"/></manifest>"
      "<spine><itemref idref=\"s\"/></spine></package>";
  ZipBuilder zip;
  zip.add("book.opf", opf, Method::Deflate)
      .add("book.xml", dtbook, Method::Deflate)
      .add("big.smil", smil, Method::Deflate)
      .add("nav.ncx", ncx, Method::Deflate);
  return zip;
}

ZipBuilder lpf_book(int n) {
  std::string publication = R"({"name": [{"value": "Bench", "language": "en"}], "readingOrder": [)";
  for (int i = 0; i < n; ++i) {
    // JSON allows no trailing comma, so the separator goes before each item but the first.
    if (i > 0) publication += ",";
    // The remainder keeps seconds within 0 to 59: i = 75 gives PT3M15.5S.
    publication += R"({"url": "audio/track)" + id(i) + R"(.mp3", "name": "Track )" + id(i) +
                   R"(", "duration": "PT3M)" + id(i % 60) + R"(.5S"})";
  }
  publication += "]}";
  ZipBuilder zip;
  zip.add("publication.json", publication, Method::Deflate);
  return zip;
}

// Owns a temporary folder with the process id in its name, so runs side by side do not share
// files. The folder goes away with the object.
class Packages {
 public:
  Packages() : dir_(fs::temp_directory_path() / ("vv-formats-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~Packages() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    fs::remove_all(dir_, ec);
  }
  // Writes the package once per kind and size.
  const fs::path& get(const std::string& kind, int n) {
    // Serves as map key and file name alike, for example daisy3-4096 and daisy3-4096.zip.
    const auto key = kind + "-" + id(n);
    auto it = paths_.find(key);
    if (it != paths_.end()) return it->second;
    const auto path = dir_ / (key + ".zip");
    build(kind, n).write(path);
    // Recorded only after the write has returned. References into a std::map stay valid across
    // later insertions, so the caller may keep this one.
    return paths_.emplace(key, path).first->second;
  }

 private:
  static ZipBuilder build(const std::string& kind, int n) {
    if (kind == "daisy202-text") return daisy202_book(n, true);
    if (kind == "daisy202-audio") return daisy202_book(n, false);
    if (kind == "daisy3") return daisy3_book(n);
    // Any kind not matched above ends up here, so a new kind needs its own test before this line.
    return lpf_book(n);
  }
  fs::path dir_;
  std::map<std::string, fs::path> paths_;
};

Packages& packages() {
  // Created on first use and destroyed at normal program exit, which removes the folder.
  static Packages instance;
  return instance;
}

void open_generated(benchmark::State& state, const std::string& kind) {
  const auto n = static_cast<int>(state.range(0));
  // Fetched before the loop, so building is not timed. The library may call this function several
  // times for one size; later calls find the file ready.
  const auto& path = packages().get(kind, n);
  for (auto _ : state) {
    auto book = pubcore::formats::open_publication(path);
    if (!book) {
      state.SkipWithError(book.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(book);
  }
  state.SetComplexityN(n);
}

}  // namespace

// The string must match one that build compares with; the bare name before it only labels the
// benchmark.
BENCHMARK_CAPTURE(open_generated, daisy202_text, std::string("daisy202-text"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(open_generated, daisy202_audio, std::string("daisy202-audio"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(open_generated, daisy3_text, std::string("daisy3"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(open_generated, lpf, std::string("lpf"))
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
