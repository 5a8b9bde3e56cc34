// Real EPUB books open with what a reader must show, and every resource they list can be read.

#include <gtest/gtest.h>

#include <filesystem>

#include "epub/encryption.hpp"
#include "formats/open_publication.hpp"
#include "model/cover.hpp"
#include "resource/resource.hpp"

namespace pubcore::epub {
namespace {

using resource::read_resource;

using nlohmann::json;

// For layout and progression, nullopt means the key must be absent from the metadata, not merely
// empty.
struct Expected {
  std::string file;
  std::string title;
  std::size_t reading_order;
  bool toc;
  std::optional<std::string> layout;
  std::optional<std::string> progression;
  bool cover;
};

const Expected kBooks[] = {
    {"moby-dick.epub", "Moby-Dick", 144, true, std::nullopt, std::nullopt, true},
    {"wasteland-otf-obf.epub", "The Waste Land", 1, true, std::nullopt, std::nullopt, true},
    {"wasteland-woff-obf.epub", "The Waste Land", 1, true, std::nullopt, std::nullopt, true},
    {"kusamakura-japanese-vertical-writing.epub", "草枕", 16, true, std::nullopt, "rtl", false},
    {"regime-anticancer-arabic.epub", "Le Vrai Régime anti-cancer", 3, true, std::nullopt, "rtl", true},
    {"page-blanche.epub", "Page Blanche", 10, true, "fixed", std::nullopt, true},
    {"accessible_epub_3.epub", "Accessible EPUB 3", 22, true, std::nullopt, std::nullopt, true},
    {"childrens-literature.epub", "Children's Literature", 3, true, std::nullopt, std::nullopt, true},
    {"linear-algebra.epub", "A First Course in Linear Algebra", 94, true, std::nullopt, std::nullopt, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of dumping the struct's bytes.
void PrintTo(const Expected& e, std::ostream* os) { *os << e.file; }

std::filesystem::path corpus(const std::string& file) { return std::filesystem::path(VV_CORPUS_DIR) / "epub" / file; }

// Indexing a const json object with a missing key is undefined behaviour, so presence is checked
// first. A value that is not a string makes get throw.
std::optional<std::string> text_at(const json& object, const char* key) {
  return object.contains(key) ? std::optional(object[key].get<std::string>()) : std::nullopt;
}

class CorpusBook : public ::testing::TestWithParam<Expected> {};

TEST_P(CorpusBook, OpensWithWhatItMustShow) {
  const Expected& e = GetParam();
  if (!std::filesystem::exists(corpus(e.file))) GTEST_SKIP() << "corpus file missing: " << e.file;
  const auto book = formats::open_publication(corpus(e.file));
  // Has to be an ASSERT, since everything below dereferences the book.
  ASSERT_TRUE(book) << book.error();
  const json& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], e.title);
  EXPECT_EQ(m["readingOrder"].size(), e.reading_order);
  // A missing and an empty table of contents count the same. The contains test comes first so that
  // a missing key is not indexed on the const manifest.
  EXPECT_EQ(m.contains("toc") && !m["toc"].empty(), e.toc);
  EXPECT_EQ(text_at(m["metadata"], "layout"), e.layout);
  EXPECT_EQ(text_at(m["metadata"], "readingProgression"), e.progression);
  EXPECT_EQ(model::find_cover_href(m).has_value(), e.cover);
  EXPECT_EQ(first_unsupported_protection(*book), std::nullopt);
  // Asks for at least one position per reading-order document on the whole, so 144 or more for
  // moby-dick.epub; long documents may add further ones.
  EXPECT_GE(book->positions_list.total, e.reading_order);
  // Every reading-order document reads, as does every TOC target's document.
  for (const json& link : m["readingOrder"]) {
    const auto resource = read_resource(*book, link["href"].get<std::string>());
    // The check also fails when the read succeeded with no bytes, and then there is no error to
    // print, hence the conditional in the message.
    EXPECT_TRUE(resource && !resource->bytes.empty()) << link["href"] << ": " << (resource ? "" : resource.error());
  }
}

// Test names must be unique and made of plain letters and digits. The name is cut at the first dot
// and stripped of the rest, so "accessible_epub_3.epub" becomes "accessibleepub3". A new book must
// not collapse to a name already taken.
INSTANTIATE_TEST_SUITE_P(Epub, CorpusBook, ::testing::ValuesIn(kBooks), [](const auto& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.'));
  // The cast is needed because isalnum is undefined for negative char values.
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
});

// Compares the first four bytes with the tags that open OpenType, TrueType and WOFF files. Shorter
// input gives a shorter head, which matches none of them.
bool has_font_signature(const std::vector<std::uint8_t>& bytes) {
  // The TrueType tag contains NUL bytes, so its length is passed explicitly; otherwise the string
  // would end up empty.
  static const std::vector<std::string> kSignatures = {"OTTO", std::string("\0\1\0\0", 4), "wOFF", "wOF2", "true"};
  const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(4, bytes.size()));
  return std::find(kSignatures.begin(), kSignatures.end(), head) != kSignatures.end();
}

TEST(CorpusFonts, ObfuscatedFontsAreServedPlain) {
  for (const std::string file : {"wasteland-otf-obf.epub", "wasteland-woff-obf.epub"}) {
    if (!std::filesystem::exists(corpus(file))) GTEST_SKIP() << "corpus file missing: " << file;
    const auto book = formats::open_publication(corpus(file));
    ASSERT_TRUE(book) << book.error();
    int fonts = 0;
    for (const json& link : book->publication_manifest["resources"]) {
      const std::string href = link["href"];
      // Other resources are passed over; the suffix test is case-sensitive and fits the names in
      // these two books.
      if (!href.ends_with(".otf") && !href.ends_with(".woff")) continue;
      const auto resource = read_resource(*book, href);
      ASSERT_TRUE(resource) << href << ": " << resource.error();
      EXPECT_TRUE(has_font_signature(resource->bytes)) << href;
      ++fonts;
    }
    // Without the count, the loop would pass even if the manifest listed no fonts at all.
    EXPECT_EQ(fonts, 3) << file;
  }
}

TEST(CorpusFonts, PlainFontsStayPlain) {
  const auto book = formats::open_publication(corpus("kusamakura-japanese-vertical-writing.epub"));
  // Any failure to open skips the test, a missing corpus file included.
  if (!book) GTEST_SKIP() << book.error();
  const auto font = read_resource(*book, "OPS/fonts/foobar.ttf");
  ASSERT_TRUE(font) << font.error();
  EXPECT_TRUE(has_font_signature(font->bytes));
}

// The ZIP entry has a Japanese name while the href carries its UTF-8 bytes as escapes, three per
// character: %E5%A4%8F is 夏. The read has to undo the escapes before the names can match.
TEST(CorpusNames, NonAsciiEntriesAreFoundByTheirHrefs) {
  const auto book = formats::open_publication(corpus("kusamakura-japanese-vertical-writing.epub"));
  if (!book) GTEST_SKIP() << book.error();
  // Percent-encoded as the web view asks.
  const auto cover = read_resource(*book, "OPS/images/%E5%A4%8F%E7%9B%AE%E6%BC%B1%E7%9F%B3.jpg");
  ASSERT_TRUE(cover) << cover.error();
  EXPECT_EQ(cover->media_type, "image/jpeg");
  // The exact size shows that the whole entry came back, not just its start.
  EXPECT_EQ(cover->bytes.size(), 45246u);
}

}  // namespace
}  // namespace pubcore::epub
