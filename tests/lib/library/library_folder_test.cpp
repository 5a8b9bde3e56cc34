/*
 * Checks how the library folder is read: which file names count as books, which files belong
 * beside them, how cover bytes are typed, and what a listing reports. The table tests call pure
 * helpers, while the fixture tests put files in a temporary books folder and list it. A listing
 * takes each book's details from its stored metadata, and where that is missing it reads the book
 * and writes the sidecars. The app's current-book slot supplies the flag that marks the open book.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "lib/library/image_type.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
namespace fs = std::filesystem;
using test_support::FakeApp;
using test_support::TempDir;

TEST(BookName, Validity) {
  // The suffix must be lower-case .epub, and nothing is needed before it. Separators, a colon,
  // control characters and bytes that are not UTF-8 are refused, so a name cannot point outside
  // the folder. The name with a NUL gives its length of 8, since a plain literal would end at the
  // NUL and become just "a".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"x.epub", true},
      {".epub", true},
      {"수필 1.epub", true},
      {"Book.EPUB", false},
      {"epub", false},
      {"x.epub.meta.json", false},
      {"x.epub.cover", false},
      {"a/b.epub", false},
      {"a\\b.epub", false},
      {"../x.epub", false},
      {"C:x.epub", false},
      {"x.pdf", false},
      {std::string("a\0b.epub", 8), false},
      {"a\nb.epub", false},
      {"\xff.epub", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_book_name(name), valid) << name;
}

TEST(BookName, SidecarsAndPartFiles) {
  // The order is part of the contract, because callers index the result: metadata, cover,
  // annotations.
  const auto sidecars = sidecar_paths("/b/x.epub");
  EXPECT_EQ(sidecars[0], "/b/x.epub.meta.json");
  EXPECT_EQ(sidecars[1], "/b/x.epub.cover");
  EXPECT_EQ(sidecars[2], "/b/x.epub.annots.json");
  EXPECT_TRUE(is_sidecar_name("x.epub.annots.json"));
  EXPECT_FALSE(is_sidecar_name("x.epub"));

  // The test is on the path's extension, case included. A bare ".part" counts as a stem without an
  // extension, so it is no part file.
  const std::vector<std::pair<std::string, bool>> parts = {
      {"x.epub.part", true}, {"x.epub.annots.json.part", true}, {".part", false}, {"x.PART", false}, {"part", false}};
  for (const auto& [name, part] : parts) EXPECT_EQ(is_part_file(fs::path("/b") / name), part) << name;
}

TEST(ImageType, Sniffing) {
  // The near misses fix the minimum lengths: two JPEG bytes are too few, and a WEBP header of
  // exactly 12 bytes is refused while a 13th byte makes it pass. One "<" is enough for SVG, also
  // after a UTF-8 byte order mark, but a mark followed by a space is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "application/octet-stream"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", "application/octet-stream"},
      {"\x89PNG", "image/png"},
      {"GIF89a", "image/gif"},
      {"RIFF1234WEBPV", "image/webp"},
      {"RIFF1234WEBP", "application/octet-stream"},
      {"<svg", "image/svg+xml"},
      {"<", "image/svg+xml"},
      {"\xEF\xBB\xBF<svg", "image/svg+xml"},
      {"\xEF\xBB\xBF ", "application/octet-stream"},
      {"hello", "application/octet-stream"},
  };
  for (const auto& [bytes, type] : cases) {
    // Copied byte by byte into unsigned values, since char may be signed and 0xFF would then not
    // compare as 255.
    const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    EXPECT_EQ(sniff_image_type(v), type) << bytes;
  }
}

class Library : public ::testing::Test {
 protected:
  Library() : app_(dir_.path()) {}
  fs::path books() {
    auto b = books_dir(app_);
    EXPECT_TRUE(b);
    return *b;
  }
  // Dumping and parsing again gives a plain nlohmann::json, which sorts object keys. The field
  // order is lost on the way, so the test that checks the order calls library_list itself.
  nlohmann::json list() {
    auto out = library_list(app_, app_.current());
    EXPECT_TRUE(out) << out.error();
    return nlohmann::json::parse(out->dump());
  }
  TempDir dir_;
  FakeApp app_;
};

TEST_F(Library, BooksDirIsMadeOrFails) {
  EXPECT_EQ(books(), dir_.path() / "local" / "books");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "local" / "books"));

  // A failing lookup of the data folder reaches the caller of books_dir and of library_list with
  // the same text, the cause appended after the prefix.
  app_.local_failure = "no home";
  EXPECT_EQ(books_dir(app_).error(), "앱 데이터 폴더를 못 찾음: no home");
  EXPECT_EQ(library_list(app_, app_.current()).error(), "앱 데이터 폴더를 못 찾음: no home");

  app_.local_failure.reset();
  fs::remove_all(dir_.path() / "local");
  // A regular file named local blocks the creation of the books folder below it, which yields an
  // operating system error instead of a failed lookup.
  test_support::write_file(dir_.path() / "local", "a file where the folder should be");
  auto blocked = books_dir(app_);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().find("(os error ") != std::string::npos) << blocked.error();
}

TEST_F(Library, ListingRepairsMetadataAndKeepsFieldOrder) {
  const auto folder = books();
  test_support::EpubSpec spec;
  spec.title = "수필집";
  test_support::write_epub(folder / "수필 1.epub", spec);
  test_support::write_file(folder / "broken.epub", "not a book");

  const auto first = library_list(app_, app_.current());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  // The position of the two entries is not assumed; each is picked by its file name.
  const auto& good = (*first)[(*first)[0]["file"] == "broken.epub" ? 1 : 0];
  const auto& bad = (*first)[(*first)[0]["file"] == "broken.epub" ? 0 : 1];

  // Iterating the result directly shows the fields in the order they were inserted, which a sorted
  // JSON object would hide.
  std::vector<std::string> keys;
  for (const auto& item : good.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "kind", "title", "author", "identifier", "cover", "size",
                                            "openedAt", "readable", "current"}));
  EXPECT_EQ(good["kind"], "plain");
  EXPECT_EQ(good["title"], "수필집");
  EXPECT_EQ(good["author"], "Kim Author");
  EXPECT_EQ(good["identifier"], "urn:uuid:12345678-1234-1234-1234-123456789abc");
  // The name is percent-encoded as UTF-8 bytes, and the space and even the dot are escaped: "수필
  // 1.epub" ends in %201%2Eepub.
  EXPECT_EQ(good["cover"], reader_base_url() + "~cover/%EC%88%98%ED%95%84%201%2Eepub");
  EXPECT_EQ(good["size"], fs::file_size(folder / "수필 1.epub"));
  EXPECT_EQ(good["readable"], true);
  EXPECT_EQ(good["current"], false);
  EXPECT_EQ(test_support::read_file(folder / "수필 1.epub.cover"), test_support::png_bytes());
  const auto meta = nlohmann::json::parse(test_support::read_file(folder / "수필 1.epub.meta.json"));
  EXPECT_EQ(meta, nlohmann::json::parse(
                      R"({"author":"Kim Author","cover":true,"identifier":"urn:uuid:12345678-1234-1234-1234-123456789abc","title":"수필집"})"));
  // Comparing raw text with meta.dump() pins the stored form as compact JSON with sorted keys, not
  // just equal values.
  EXPECT_EQ(test_support::read_file(folder / "수필 1.epub.meta.json"), meta.dump());

  // A book that cannot be read is still listed, titled by its file name without the suffix. No
  // metadata is stored for it.
  EXPECT_EQ(bad["title"], "broken");
  EXPECT_EQ(bad["readable"], false);
  EXPECT_EQ(bad["author"], nullptr);
  EXPECT_EQ(bad["cover"], nullptr);
  EXPECT_FALSE(fs::exists(folder / "broken.epub.meta.json"));

  // No temporary sidecar files are left behind.
  for (const auto& item : fs::directory_iterator(folder)) EXPECT_FALSE(is_part_file(item.path())) << item.path();
}

TEST_F(Library, ListingLoadsNoMoreOfABookThanItLists) {
  // A chapter that claims a gigabyte: a reading load builds a million positions for it; the listing
  // rebuilds the book's metadata from its package document alone.
  test_support::EpubSpec spec;
  spec.title = "큰 책";
  spec.chapter_declared_size = 1ull << 30;
  test_support::write_epub(books() / "big.epub", spec);
  const auto start = std::chrono::steady_clock::now();
  const auto listed = library_list(app_, app_.current());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["title"], "큰 책");
  EXPECT_EQ((*listed)[0]["readable"], true);
  EXPECT_NE((*listed)[0]["cover"], nullptr);
  EXPECT_LT(took, std::chrono::seconds(10)) << "generous: the listing needs milliseconds";
}

TEST_F(Library, TitleRulesAndSkippedEntries) {
  const auto folder = books();
  // Each book has metadata, so its unreadable content does not matter. "Untitled" or an empty
  // title gives way to the file name with every .epub ending cut: a.epub.epub becomes "a", and
  // .epub becomes an empty title. Values of the wrong type fall back too: author 7 becomes null
  // and identifier 3 becomes an empty string.
  const std::vector<std::pair<std::string, std::string>> metas = {
      {"a.epub.epub", R"({"title":"Untitled","author":"","identifier":"id","cover":false})"},
      {".epub", R"({"title":"","author":null,"cover":false})"},
      {"c.epub", R"({"title":"Real","author":7,"identifier":3})"},
  };
  for (const auto& [name, meta] : metas) {
    test_support::write_file(folder / name, "unreadable but has metadata");
    test_support::write_file(folder / (name + ".meta.json"), meta);
  }
  // A folder, a symbolic link, a name that is not UTF-8 and a file with another suffix are all
  // left out, so three entries remain.
  fs::create_directory(folder / "dir.epub");
  fs::create_symlink(folder / "c.epub", folder / "link.epub");
  test_support::write_file(folder / "\xff.epub", "x");
  test_support::write_file(folder / "notes.txt", "x");

  std::map<std::string, nlohmann::json> by_file;
  for (const auto& e : list()) by_file[e["file"]] = e;
  ASSERT_EQ(by_file.size(), 3u);
  EXPECT_EQ(by_file["a.epub.epub"]["title"], "a");
  EXPECT_EQ(by_file["a.epub.epub"]["author"], "");
  EXPECT_EQ(by_file["a.epub.epub"]["identifier"], "id");
  EXPECT_EQ(by_file[".epub"]["title"], "");
  EXPECT_EQ(by_file[".epub"]["author"], nullptr);
  EXPECT_EQ(by_file["c.epub"]["title"], "Real");
  EXPECT_EQ(by_file["c.epub"]["author"], nullptr);
  EXPECT_EQ(by_file["c.epub"]["identifier"], "");
  for (auto& [name, e] : by_file) EXPECT_TRUE(e["readable"]) << name;
}

TEST_F(Library, PdfBooksAreListedUnderABookName) {
  // A PDF fetched into the library carries a book name; one copied in as ".pdf" is no library book.
  const auto folder = books();
  const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
  test_support::write_file(folder / "paper.epub", pdf);
  test_support::write_file(folder / "paper.pdf", pdf);
  const auto entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["file"], "paper.epub");
  // A PDF listed this way takes its title from the file name and has no cover, yet it counts as
  // readable and gets a metadata file.
  EXPECT_EQ(entries[0]["title"], "paper");
  EXPECT_EQ(entries[0]["readable"], true);
  EXPECT_EQ(entries[0]["cover"], nullptr);
  EXPECT_TRUE(fs::exists(folder / "paper.epub.meta.json"));
}

TEST_F(Library, CurrentBookAndOpenedAt) {
  const auto folder = books();
  test_support::write_epub(folder / "x.epub");
  // The fraction is one nanosecond short of the next second. openedAt must still be 1,700,000,000,
  // which shows that it is cut down and not rounded.
  const timespec when[2] = {{0, UTIME_OMIT}, {1'700'000'000, 999'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "x.epub").c_str(), when, 0), 0);
  // The extra "." in the path makes the spelling differ from the listed one, so the current flag
  // has to come from a comparison of components.
  app_.current().replace(test_support::zip_book(folder / "." / "x.epub"));
  const auto entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["openedAt"], 1'700'000'000u);
  EXPECT_EQ(entries[0]["current"], true);
}

TEST_F(Library, UnlistableFolderGivesEmptyList) {
  // Permission bits do not stop root, so the folder could not be made unreadable for this test.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  const auto folder = books();
  test_support::write_epub(folder / "x.epub");
  fs::permissions(folder, fs::perms::none);
  // A folder that exists but cannot be read counts as an empty library, not as an error.
  EXPECT_EQ(list(), nlohmann::json::array());
  // Gives the permissions back so the temporary directory can be cleared afterwards.
  fs::permissions(folder, fs::perms::owner_all);
}
