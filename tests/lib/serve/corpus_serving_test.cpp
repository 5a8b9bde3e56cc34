// Real publications through the library and the scheme handler, as the page reaches them.
#include <gtest/gtest.h>

#include "lib/library/library_commands.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
namespace fs = std::filesystem;

namespace {

// Collects in sorted order, so the books run in the same order on every machine. With the
// error_code overload a missing corpus directory gives an end iterator instead of an exception;
// the list is then empty and the caller skips.
std::vector<fs::path> corpus_books() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(VV_CORPUS_DIR, ec))
    if (entry.is_regular_file() && entry.path().extension() != ".md") out.push_back(entry.path());
  std::ranges::sort(out);
  return out;
}

// dir_ is declared before app_ because app_ is built on its path; destruction runs in reverse, so
// the app goes before its directory.
class CorpusServing : public ::testing::Test {
 protected:
  CorpusServing() : app_(dir_.path()) {}
  // reader_base_url() already ends in the token and a slash, so rest must not begin with one. The
  // Origin is appended after the caller's headers.
  EpubResponse get(const std::string& rest, Headers headers = {}) {
    headers.emplace_back("Origin", "http://app.localhost");
    return serve_epub_request(app_, {"GET", reader_base_url() + rest, headers, {}});
  }
  // The book copied into the library under an EPUB name, as downloads name them.
  std::string add(const fs::path& source) {
    const std::string name = source.stem().string() + ".epub";
    // copy_file throws when the target exists, so two corpus files must not share a stem: a.epub
    // and a.zip would both become a.epub.
    fs::copy_file(source, *books_dir(app_) / name);
    return name;
  }
  test_support::TempDir dir_;
  test_support::FakeApp app_;
};

}  // namespace

TEST_F(CorpusServing, EveryBookOpensAndServesItsReadingOrder) {
  const auto books = corpus_books();
  if (books.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& source : books) {
    SCOPED_TRACE(source.filename().string());
    const auto name = add(source);
    auto opened = library_open(name, app_, app_.current());
    if (!opened) {
      ADD_FAILURE() << opened.error();
      // A book that fails to open is recorded and the loop moves on; its copy stays in the library
      // and still counts in the final listing.
      continue;
    }
    const auto manifest = get("manifest.json");
    ASSERT_EQ(manifest.status, 200);
    EXPECT_TRUE(manifest.header("x-book-key"));
    EXPECT_EQ(get("positions.json").status, 200);
    const auto json = nlohmann::json::parse(manifest.body);
    for (const auto& link : json["readingOrder"]) {
      const std::string href = link["href"];
      // Absolute links point outside the book, so there is no entry to ask for.
      if (href.find("://") != std::string::npos) continue;
      const auto whole = get(href);
      EXPECT_EQ(whole.status, 200) << href << ": " << std::string(whole.body.begin(), whole.body.end());
      const auto part = get(href, {{"Range", "bytes=0-99"}});
      EXPECT_EQ(part.status, 206) << href;
      // A document shorter than 100 bytes is compared in full: for 40 bytes min() gives 40, and
      // the range is still expected to answer 206.
      EXPECT_EQ(std::vector<std::uint8_t>(whole.body.begin(), whole.body.begin() + std::min<std::size_t>(100, whole.body.size())),
                part.body)
          << href;
    }
  }
  const auto listed = library_list(app_, app_.current());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), books.size());
  for (const auto& entry : *listed) EXPECT_TRUE(entry["readable"].get<bool>()) << entry["file"];
}

TEST_F(CorpusServing, RangesOfObfuscatedFontsAreCutFromThePlainFont) {
  const fs::path source = fs::path(VV_CORPUS_DIR) / "epub" / "wasteland-otf-obf.epub";
  if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
  ASSERT_TRUE(library_open(add(source), app_, app_.current()));
  const auto json = nlohmann::json::parse(get("manifest.json").body);
  std::vector<std::string> fonts;
  for (const auto& link : json["resources"])
    if (link["href"].get<std::string>().ends_with(".otf")) fonts.push_back(link["href"]);
  // Without this the loop below would pass on a book that lists no fonts.
  ASSERT_FALSE(fonts.empty());
  for (const auto& font : fonts) {
    const auto whole = get(font);
    ASSERT_EQ(whole.status, 200) << font;
    // A plain OpenType font begins with "OTTO" or 00 01 00 00; the raw entry does not.
    const std::string head(whole.body.begin(), whole.body.begin() + 4);
    // The length 4 is needed because the literal begins with a zero byte; without it the string
    // would be empty.
    EXPECT_TRUE(head == "OTTO" || head == std::string("\0\1\0\0", 4)) << font;
    const auto part = get(font, {{"Range", "bytes=0-1039"}});
    EXPECT_EQ(part.status, 206);
    // Both ends of a byte range are inclusive, so 0-1039 is 1040 bytes. The font must be at least
    // that long for this slice to be valid.
    EXPECT_EQ(part.body, std::vector<std::uint8_t>(whole.body.begin(), whole.body.begin() + 1040)) << font;
  }
}
