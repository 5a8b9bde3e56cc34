// Books that ask for far more than they hold: each fails at once with a text naming what was too much.
// Their times and memory, and those of books just inside the bounds, are measured by bench/hostile.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "epub_test_package.hpp"
#include "formats/open_publication.hpp"
#include "model/limits.hpp"
#include "resource/resource.hpp"

namespace pubcore::epub {
namespace {

using resource::read_resource;

namespace fs = std::filesystem;
using test_support::Method;
using test_support::ZipBuilder;
using testing::item;
using testing::itemref;
using testing::TestEpub;

constexpr const char* kXhtml = "application/xhtml+xml";

// A valid book that the other functions spoil in one respect, so that the bound under test is the
// only reason to fail.
TestEpub one_chapter() {
  TestEpub epub;
  epub.opf.manifest = item("c", "chapter.xhtml", kXhtml);
  epub.opf.spine = itemref("c");
  epub.files["OEBPS/chapter.xhtml"] = testing::xhtml("<p>c</p>");
  return epub;
}

// `name` is the single entry inside the archive, `file` the name of the archive itself.
fs::path zip_of(const std::string& name, const std::string& content, const std::string& file) {
  const auto path = testing::temp_file(file);
  ZipBuilder().add(name, content, Method::Deflate).write(path);
  return path;
}

// Zero bytes deflate to a small file, yet the entry declares one byte more than a whole read
// allows. The book itself still opens; the failure comes when the chapter is read.
fs::path deflate_bomb_chapter() {
  TestEpub epub = one_chapter();
  epub.files["OEBPS/chapter.xhtml"] = std::string(model::kMaxResourceBytes + 1, '\0');
  return epub.write();
}

// The comment's text alone is as long as the bound, so the markup around it pushes the document
// past it while the XML stays well formed. The book is returned unwritten because the test needs
// the length of its OPF text for the expected message.
TestEpub package_document_past_bound() {
  TestEpub epub = one_chapter();
  epub.opf.metadata += "<!--" + std::string(model::kMaxPackageDocumentBytes, 'x') + "-->";
  return epub;
}

// The loop runs to the bound inclusive, giving one itemref too many. They all name the same
// chapter, so it is references that are counted, not distinct files.
fs::path spine_past_bound() {
  TestEpub epub = one_chapter();
  epub.opf.spine.clear();
  for (std::size_t i = 0; i <= model::kMaxReadingOrderItems; ++i) epub.opf.spine += itemref("c");
  return epub.write();
}

// A count of 3 gives ["0.mp3","1.mp3","2.mp3"].
std::string json_strings(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + std::to_string(i) + ".mp3\"";
  return "[" + list + "]";
}

fs::path lpf(const std::string& publication) { return zip_of("publication.json", publication, "book.lpf"); }

// The temporary stream closes at the end of its statement, so the header is on disk before the
// file is extended to one byte past the bound.
fs::path pdf_past_bound() {
  const auto path = testing::temp_file("big.pdf");
  std::ofstream(path) << "%PDF-1.7\n";
  fs::resize_file(path, model::kMaxResourceBytes + 1);  // sparse: nothing is written
  return path;
}

// "open failed: ...", "read failed: ..." or "read N bytes" for the resource `href` of the opened book.
std::string outcome(const fs::path& path, const std::string& href) {
  // Cases that must fail on opening pass an empty href, which is then never used. The prefix tells
  // which stage failed, so a bound enforced at the wrong stage also breaks the comparison.
  const auto book = formats::open_publication(path);
  if (!book) return "open failed: " + book.error();
  const auto resource = read_resource(*book, href);
  if (!resource) return "read failed: " + resource.error();
  return "read " + std::to_string(resource->bytes.size()) + " bytes";
}

// The bounds appear as literal numbers in the expected texts, so changing a limit constant means
// changing these texts too.
TEST(HostileBooks, FailAtOnceWithATextNamingTheBound) {
  const std::string too_long_string = "\"" + std::string(model::kMaxJsonStringBytes + 1, 'A') + "\"";
  // Exactly at the bound the publication must open. Its case then ends in "not found" only because
  // the ZIP holds no a.mp3.
  const std::string longest_string = "\"" + std::string(model::kMaxJsonStringBytes, 'A') + "\"";
  const TestEpub padded = package_document_past_bound();
  // `write` is a function so that each package is built only when its case runs.
  struct Case {
    const char* name;
    std::function<fs::path()> write;
    std::string href;
    std::string expected;
  };
  const Case cases[] = {
      {"deflate bomb chapter", deflate_bomb_chapter, "OEBPS/chapter.xhtml",
       "read failed: entry 'OEBPS/chapter.xhtml' is too large: 67108865 bytes declared, the limit is 67108864 bytes"},
      {"PDF read whole", pdf_past_bound, "publication.pdf",
       "read failed: file is too large to read whole: 67108865 bytes, the limit is 67108864 bytes"},
      {"package document", [&] { return padded.write(); }, "",
       "open failed: entry 'OEBPS/content.opf' is too large: " + std::to_string(padded.opf.text().size()) +
           " bytes declared, the limit is 8388608 bytes"},
      {"spine", spine_past_bound, "", "open failed: 읽기 순서 항목이 너무 많음 (최대 100000개)"},
      {"LPF string", [&] { return lpf("{\"name\":" + too_long_string + ",\"readingOrder\":[\"a.mp3\"]}"); }, "",
       "open failed: publication.json 파싱 실패: JSON string longer than 1048576 bytes"},
      {"LPF string at the bound", [&] { return lpf("{\"name\":" + longest_string + ",\"readingOrder\":[\"a.mp3\"]}"); },
       "a.mp3", "read failed: entry 'a.mp3' not found"},
      {"LPF reading order", [] { return lpf("{\"readingOrder\":" + json_strings(model::kMaxReadingOrderItems + 1) + "}"); },
       "", "open failed: 읽기 순서 항목이 너무 많음 (최대 100000개)"},
      {"LPF resources",
       [] { return lpf("{\"readingOrder\":[\"a.mp3\"],\"resources\":" + json_strings(model::kMaxResourceLinks + 1) + "}"); },
       "", "open failed: 리소스 항목이 너무 많음 (최대 100000개)"},
      {"web publication reading order",
       [] {
         return zip_of("manifest.json", "{\"readingOrder\":" + json_strings(model::kMaxReadingOrderItems + 1) + "}",
                       "book.webpub");
       },
       "", "open failed: 읽기 순서 항목이 너무 많음 (최대 100000개)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.write(), c.href), c.expected) << c.name;
}

// Fallbacks that are too large are dropped without failing the book. The first declares one byte
// over the read limit, though it really holds ten bytes.
TEST(HostileBooks, FallbacksPastTheirBoundsAreNotKept) {
  // One fallback that declares more than a whole read may take; two that fit one by one but not together.
  TestEpub epub = one_chapter();
  epub.opf.manifest += item("f1", "1.foo", "application/x-foo", "fallback=\"big\"") + item("big", "big.xhtml", kXhtml);
  epub.declared_sizes["OEBPS/big.xhtml"] = model::kMaxResourceBytes + 1;
  epub.files["OEBPS/big.xhtml"] = "<p>big</p>";
  // Half the bound plus one byte: one such fallback fits, but two together exceed the bound by at
  // least one byte.
  const std::string half(model::kMaxGeneratedBytes / 2 + 1, '\0');
  for (const std::string n : {"2", "3"}) {
    epub.opf.manifest += item("f" + n, n + ".foo", "application/x-foo", "fallback=\"h" + n + "\"") +
                         item("h" + n, "half" + n + ".xhtml", kXhtml);
    epub.files["OEBPS/half" + n + ".xhtml"] = half;
  }
  const auto book = formats::open_publication(epub.write());
  ASSERT_TRUE(book) << book.error();
  // Only one of the two halves is kept, and nothing of the oversized fallback.
  ASSERT_EQ(book->generated_resources.size(), 1u);
  EXPECT_EQ(book->generated_resources.begin()->second.size(), half.size());
}

TEST(HostileBooks, Daisy3DocumentsPastTheirBoundTogetherFail) {
  // Seven DTBook documents, each within its own bound, converted to more than the book may keep.
  std::string body;
  while (body.size() < model::kMaxDtbookBytes - 100'000) body += "<p>" + std::string(1000, 'x') + "</p>";
  // Each paragraph takes 1007 bytes, so the loop ends less than that above its target. This leaves
  // over 98,000 bytes for the enclosing tags, and the document stays within its own bound.
  const std::string dtbook = "<dtbook><book><bodymatter>" + body + "</bodymatter></book></dtbook>";
  std::string manifest;
  ZipBuilder zip;
  for (int i = 0; i < 7; ++i) {
    // The ids and file names differ, so the same text counts as seven documents.
    const std::string name = "d" + std::to_string(i) + ".xml";
    manifest += "<item id=\"d" + std::to_string(i) + "\" href=\"" + name + "\" media-type=\"application/x-dtbook+xml\"/>";
    zip.add(name, dtbook, Method::Deflate);
  }
  zip.add("book.opf", "<package><manifest>" + manifest + "</manifest></package>", Method::Deflate);
  const auto path = testing::temp_file("daisy3.zip");
  zip.write(path);
  // The failure comes on opening, since the combined size is checked while the documents are
  // converted.
  EXPECT_EQ(outcome(path, ""), "open failed: DAISY 3: 변환된 문서가 너무 큼 (모두 합쳐 최대 67108864바이트)");
}

}  // namespace
}  // namespace pubcore::epub
