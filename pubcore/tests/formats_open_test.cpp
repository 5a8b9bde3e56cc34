/*
 * Opens packages through open_publication, the entry point that picks a reader from what the
 * package contains, and checks that the right reader answered. Small packages written on the spot
 * cover one marker per format and the passing on of errors. The corpus tests open real books from
 * disk and are skipped when the files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "formats/open_publication.hpp"
#include "formats_test_package.hpp"

using namespace pubcore::formats;
using namespace pubcore::formats::testing;
using nlohmann::json;

namespace {

// VV_CORPUS_DIR has to be defined by the build as a path; without it this file does not compile.
const std::filesystem::path kCorpus = VV_CORPUS_DIR;

constexpr std::string_view kAudiobook = "https://readium.org/webpub-manifest/profiles/audiobook";
constexpr std::string_view kEpubProfile = "https://readium.org/webpub-manifest/profiles/epub";

std::string smil_with(const std::string& inner) { return "<smil><body><par id=\"p\">" + inner + "</par></body></smil>"; }

}  // namespace

// Each of these formats is reached through open_publication by its marker entry.
TEST(OpenFormats, MarkerEntriesReachTheirReaders) {
  struct Case {
    std::string name;
    Files files;
    std::string profile;  // empty: the package's own manifest, which names none here
    std::string first_href;
  };
  // The DAISY 2.02 case lists an .opf as well, and its NCC is in a subdirectory with an upper-case
  // name, so the marker is found at any depth and in any case and takes precedence. In the LPF
  // case a bare string in readingOrder has to come out as a link with an href.
  const Case cases[] = {
      {"web publication",
       {{"a.html", "<p/>"}, {"manifest.json", R"({"readingOrder": [{"href": "a.html", "type": "text/html"}]})"}},
       "", "a.html"},
      {"lpf", {{"publication.json", R"({"readingOrder": ["t.mp3"]})"}}, std::string(kAudiobook), "t.mp3"},
      {"daisy 2.02 wins over .opf",
       {{"book.opf", "<package/>"},
        {"daisy/NCC.HTML", "<html><body><h1><a href=\"s.smil#p\">x</a></h1></body></html>"},
        {"daisy/s.smil", smil_with("<text src=\"t.html#x\"/>")}},
       std::string(kEpubProfile), "daisy/t.html"},
      {"daisy 3",
       {{"pkg/book.opf", "<package><manifest><item id=\"b\" href=\"b.xml\" media-type=\"application/x-dtbook+xml\"/>"
                         "</manifest></package>"},
        {"pkg/b.xml", "<dtbook><book><p>x</p></book></dtbook>"}},
       std::string(kEpubProfile), "pkg/b.converted.xhtml"},
  };
  for (const auto& c : cases) {
    const auto book = open_publication(write_package(c.files));
    ASSERT_TRUE(book) << c.name << ": " << book.error();
    const auto& m = book->publication_manifest;
    EXPECT_EQ(m["readingOrder"][0]["href"], c.first_href) << c.name;
    // The web publication names no profile, and indexing a const json with a missing key is not
    // allowed, so the check is skipped.
    if (!c.profile.empty()) {
      EXPECT_EQ(m["metadata"]["conformsTo"], c.profile) << c.name;
    }
  }
}

TEST(OpenFormats, FormatFailuresPassThroughUnchanged) {
  const auto book = open_publication(write_package({{"publication.json", R"({"readingOrder": []})"}}));
  ASSERT_FALSE(book);
  // Compares the full text and not a prefix, so any wording added on the way out would fail.
  EXPECT_EQ(book.error(), "LPF readingOrder 비어 있음");
}

TEST(OpenFormatsCorpus, Daisy202Book) {
  const auto path = kCorpus / "daisy" / "dontworrybehappy-202.zip";
  // GTEST_SKIP leaves the test at once, so nothing below runs without the file.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus missing: " << path;
  const auto book = open_publication(path);
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], "Don't Worry, Be Happy Lyrics");
  EXPECT_EQ(m["metadata"]["conformsTo"], kEpubProfile);
  EXPECT_EQ(m["readingOrder"],
            json::array({{{"href", "dontworrybehappy/content.html"}, {"type", "application/xhtml+xml"}}}));
  // Seven headings, each leading through its SMIL fragment to a place in the one text document.
  ASSERT_EQ(m["toc"].size(), 7u);
  EXPECT_EQ(m["toc"][0], json({{"href", "dontworrybehappy/content.html#h1classtitle"}, {"title", "Don't Worry, Be Happy"}}));
  EXPECT_EQ(m["toc"][6]["title"], "Notes");
  for (const auto& entry : m["toc"]) {
    // The "#" is part of the prefix: each entry must point to a place inside the document and not
    // just to the document.
    EXPECT_TRUE(entry["href"].get<std::string>().starts_with("dontworrybehappy/content.html#")) << entry;
  }
  const auto archive = pubcore::zip::Archive::open(path);
  ASSERT_TRUE(archive);
  const auto index = archive->find("dontworrybehappy/content.html");
  ASSERT_TRUE(index);
  // Works out the expected count from the archive itself, one per full 1024 bytes and at least
  // one. The explicit template argument is needed because the literal 1 and the size have
  // different types.
  EXPECT_EQ(book->positions_list.total, std::max<std::uint64_t>(1, archive->declared_size(*index) / 1024));
}

TEST(OpenFormatsCorpus, LpfPackages) {
  const json chapter1 = {{"href", "chapter1.html"}, {"type", "text/html"}};
  const json chapter2 = {{"href", "chapter2.html"}, {"type", "text/html"}};
  struct Case {
    std::string file;
    json reading_order;
    json resources;
  };
  const Case cases[] = {
      {"l6.05.lpf", json::array({chapter1, chapter2}), json::array()},
      {"l6.07.lpf", json::array({chapter1}), json::array({{{"href", "css/style.css"}, {"type", "text/css"}}})},
  };
  for (const auto& c : cases) {
    const auto path = kCorpus / "lpf" / c.file;
    // The skip leaves the whole test, not just this round of the loop, so one missing file also
    // ends the cases after it.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus missing: " << path;
    const auto book = open_publication(path);
    ASSERT_TRUE(book) << c.file << ": " << book.error();
    const auto& m = book->publication_manifest;
    EXPECT_EQ(m["metadata"]["title"], "A Simple ebook") << c.file;
    EXPECT_EQ(m["metadata"]["identifier"], "urn:isbn:1234567890") << c.file;
    // Both books hold text/html chapters, yet the LPF reader gives them the audiobook profile and,
    // as checked below, no positions.
    EXPECT_EQ(m["metadata"]["conformsTo"], kAudiobook) << c.file;
    EXPECT_EQ(m["readingOrder"], c.reading_order) << c.file;
    EXPECT_EQ(m["resources"], c.resources) << c.file;
    EXPECT_EQ(book->positions_list.total, 0u) << c.file;
  }
}
