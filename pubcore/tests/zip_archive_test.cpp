/*
 * Opens archives made by ZipBuilder and checks what the reader takes from their directory: names,
 * sizes, methods and data positions. Each test builds entries, writes them to a file, opens it and
 * then asks by index or by name; indexes follow the order in which entries were added. Besides
 * regular archives it covers Zip64 records, bytes before the archive, a false size claim and files
 * that must be refused with an exact message.
 */
#include <gtest/gtest.h>

#include "zip/archive.hpp"
#include "zip_test_dir.hpp"

namespace pubcore::zip {
namespace {

using test_support::EntryOptions;
using test_support::Method;
using test_support::ZipBuilder;

using ArchiveOpen = ZipTest;

// Without the UTF-8 flag a name is decoded as code page 437, where 80 81 E1 is "Çüß". With the
// flag, a malformed byte becomes U+FFFD. raw_name keeps the original bytes either way, so nothing
// is lost by the replacement.
TEST_F(ArchiveOpen, ListsEntriesInDirectoryOrderWithDecodedNames) {
  ZipBuilder b;
  b.add("mimetype", "application/epub+zip");
  b.add("OEBPS/한글.xhtml", "<html/>", Method::Deflate, {.utf8_flag = true});
  b.add("cp437", "x", Method::Stored, {.raw_name = "\x80\x81\xE1.txt"});     // no UTF-8 flag
  b.add("bad", "y", Method::Stored, {.raw_name = "a\xFF.txt", .utf8_flag = true});
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->names(),
            (std::vector<std::string>{"mimetype", "OEBPS/한글.xhtml", "Çüß.txt", "a\xEF\xBF\xBD.txt"}));
  EXPECT_EQ(archive->entry(2).raw_name, "\x80\x81\xE1.txt");
  EXPECT_EQ(archive->entry(3).raw_name, "a\xFF.txt");
  EXPECT_TRUE(archive->has_non_ascii_names());
  EXPECT_EQ(archive->entry(1).method, method::kDeflate);
  EXPECT_EQ(archive->declared_size(1), 7u);
  EXPECT_TRUE(archive->is_stored(0));
  EXPECT_FALSE(archive->is_stored(1));
}

// A compressed entry goes first so that the offset has to account for its header, name and data.
// The 20 bytes read are the length of "application/epub+zip".
TEST_F(ArchiveOpen, StoredDataOffsetPointsAtTheContent) {
  ZipBuilder b;
  b.add("first.txt", "0123456789", Method::Deflate);
  b.add("mimetype", "application/epub+zip");
  const std::string bytes = b.str();
  auto archive = Archive::open(write_bytes(bytes));
  ASSERT_TRUE(archive) << archive.error();
  auto offset = archive->data_offset(1);
  ASSERT_TRUE(offset) << offset.error();
  EXPECT_EQ(bytes.substr(*offset, 20), "application/epub+zip");
}

// The sizes are small, so the Zip64 fields are present without being needed and must be read all
// the same.
TEST_F(ArchiveOpen, ReadsZip64RecordsAndFields) {
  ZipBuilder b;
  b.add("a.txt", "alpha", Method::Stored, {.zip64 = true});
  b.add("b.txt", std::string(5000, 'b'), Method::Deflate, {.zip64 = true});
  b.zip64_end();
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->size(), 2u);
  EXPECT_EQ(archive->declared_size(1), 5000u);
  auto content = archive->read(std::size_t{1});
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(as_string(*content), std::string(5000, 'b'));
}

// The 15 bytes in front shift everything, so the offsets stored in the archive are 15 too low and
// have to be corrected. A search for the end record from the back meets the stray signature in the
// comment first and must pass over it.
TEST_F(ArchiveOpen, ToleratesPrependedBytesAndComments) {
  ZipBuilder b;
  b.add("a.txt", "alpha", Method::Deflate);
  b.comment("note with a stray PK\x05\x06 inside");
  auto archive = Archive::open(write_bytes("#!/bin/sh stub\n" + b.str()));
  ASSERT_TRUE(archive) << archive.error();
  auto content = archive->read("a.txt");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(as_string(*content), "alpha");
}

// The handmade 22-byte end record announces one entry and a directory of 0x10000000 bytes, 256
// MiB, and is refused for that size. The last case removes the 10 bytes before the end record,
// which is 22 bytes long as there is no comment, so the announced directory no longer fits.
TEST_F(ArchiveOpen, RefusesWhatIsNoArchive) {
  ZipBuilder b;
  b.add("a.txt", "alpha");
  const std::string whole = b.str();
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid ZIP archive: no end of central directory record"},
      {"%PDF-1.7 not a zip at all, long enough to hold an end record", "invalid ZIP archive: no end of central directory record"},
      {whole.substr(0, 30), "invalid ZIP archive: no end of central directory record"},
      {std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0\0\0\0\x10\0\0\0\0\0\0", 22),
       "invalid ZIP archive: central directory too large"},
      // the directory cut short: the end record announces more than there is
      {whole.substr(0, whole.size() - 22 - 10) + whole.substr(whole.size() - 22),
       "invalid ZIP archive: central directory outside the file"},
  };
  for (const auto& [bytes, text] : cases) {
    auto archive = Archive::open(write_bytes(bytes));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error(), text);
  }
  auto missing = Archive::open(dir_ / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Separates the size an entry claims from the size that may be added to a total. The claim of 5 <<
// 40 bytes, 5 TiB, is still reported by declared_size but counts as 0. It does not fit a 32-bit
// field, hence the Zip64 option.
TEST_F(ArchiveOpen, CountableSizeIsZeroAboveTheCap) {
  ZipBuilder b;
  b.add("small.xhtml", std::string(3000, 'x'), Method::Deflate);
  b.add("liar.xhtml", "tiny", Method::Deflate, {.declared_size = std::uint64_t{5} << 40, .zip64 = true});
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->countable_size(0), 3000u);
  EXPECT_EQ(archive->declared_size(1), std::uint64_t{5} << 40);
  EXPECT_EQ(archive->countable_size(1), 0u);
  // With an explicit cap of 1000, the 3000-byte entry counts as 0 too, not as 1000.
  EXPECT_EQ(archive->countable_size(0, 1000), 0u);
}

}  // namespace
}  // namespace pubcore::zip
