/*
 * Checks how a requested name is turned into an entry index. The table builds a small archive per
 * case and compares find_entry_index with the expected index or error text. The cases fix an order
 * of passes: identical bytes first, then equality after NFC normalization, then raw names decoded
 * from a legacy code page or by their byte-order mark. Further tests cover entries that cannot be
 * opened, the cost of many lookups, and the read functions built on the lookup.
 */
#include <gtest/gtest.h>

#include "zip/package_entry.hpp"
#include "zip_test_dir.hpp"

namespace pubcore::zip {
namespace {

using test_support::EntryOptions;
using test_support::Method;
using test_support::ZipBuilder;

// Three conjoining letters per syllable, 18 bytes where kNfc has 6: the two never match byte for
// byte but are equal after normalization.
constexpr const char* kNfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF.xhtml";  // 한글
constexpr const char* kNfc = "한글.xhtml";
// Neither form: 하 composed, then the final consonant ᆫ on its own (its NFC is 한글.xhtml too).
constexpr const char* kMixed = "\xED\x95\x98\xE1\x86\xAB\xEA\xB8\x80.xhtml";

// In the raw-name cases the bytes under test come from `options.raw_name`, not from `name`.
struct Named {
  std::string name;
  EntryOptions options;
};

struct LookupCase {
  const char* title;
  std::vector<Named> entries;
  std::string request;
  int expected;  // index, or -1 for "not found"
};

EntryOptions utf8() { return {.utf8_flag = true}; }
EntryOptions raw(std::string bytes) { return {.raw_name = std::move(bytes)}; }

class Lookup : public ZipTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, FindsByExactNfcThenLegacyNames) {
  ZipBuilder b;
  for (const auto& e : GetParam().entries) b.add(e.name, "content of " + e.name, Method::Stored, e.options);
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  auto index = find_entry_index(*archive, GetParam().request);
  if (GetParam().expected < 0) {
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error(), "entry '" + GetParam().request + "' not found");
  } else {
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(*index, static_cast<std::size_t>(GetParam().expected));
  }
}

// Where two entries could match, the expected index tells which rule won. In "exact before nfc"
// entry 0 is equal after normalization, yet 1 is expected. kMixed equals neither entry byte for
// byte, so those cases reach the NFC pass. In the malformed case a lenient decoder would turn the
// lone last byte into U+FFFD and match entry 0, so 1 proves that decoding errors are noticed. The
// UTF-16 names pass a length of 6 because they contain a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Names, Lookup,
    testing::Values(
        LookupCase{"exact", {{"a.xhtml", {}}, {"b.xhtml", {}}}, "b.xhtml", 1},
        LookupCase{"first of equal names wins", {{"a.xhtml", {}}, {"a.xhtml", {}}}, "a.xhtml", 0},
        LookupCase{"exact before nfc", {{kNfd, utf8()}, {kNfc, utf8()}}, kNfc, 1},
        LookupCase{"decomposed entry by composed request", {{"x", {}}, {kNfd, utf8()}}, kNfc, 1},
        LookupCase{"composed entry by decomposed request", {{kNfc, utf8()}}, kNfd, 0},
        LookupCase{"nfc: first in directory order, decomposed first", {{kNfd, utf8()}, {kNfc, utf8()}}, kMixed, 0},
        LookupCase{"nfc: first in directory order, composed first", {{kNfc, utf8()}, {kNfd, utf8()}}, kMixed, 0},
        LookupCase{"case sensitive", {{"Text/ch1.xhtml", {}}}, "text/ch1.xhtml", -1},
        LookupCase{"all ascii, no match", {{"a.xhtml", {}}}, "b.xhtml", -1},
        LookupCase{"code page 949 raw name", {{"a", {}}, {"x", raw("Text/\xC7\xD1\xB1\xDB.xhtml")}}, "Text/한글.xhtml", 1},
        LookupCase{"code page 949 extension syllable", {{"x", raw("\x8C\x63.txt")}}, "똠.txt", 0},
        LookupCase{"legacy name matched after nfc", {{"x", raw("\xC7\xD1\xB1\xDB.xhtml")}}, kNfd, 0},
        LookupCase{"utf-8 byte-order mark", {{"x", raw("\xEF\xBB\xBF" "책.xhtml")}}, "책.xhtml", 0},
        LookupCase{"utf-16le byte-order mark", {{"x", raw(std::string("\xFF\xFE\x45\xD5\x2E\x00", 6))}}, "핅.", 0},
        LookupCase{"utf-16be byte-order mark", {{"x", raw(std::string("\xFE\xFF\xD5\x45\x00\x2E", 6))}}, "핅.", 0},
        // the first raw name decodes with an error, so the lookup goes on to the second
        LookupCase{"malformed legacy name is skipped",
                   {{"x", raw("\xC7\xD1\xC7")}, {"y", raw("\xEF\xBB\xBF" "한\xEF\xBF\xBD")}},
                   "한\xEF\xBF\xBD",
                   1},
        LookupCase{"encrypted legacy entry is skipped",
                   {{"x", {.raw_name = "\xC7\xD1", .extra_flags = 1}}, {"y", raw("\xEF\xBB\xBF한")}},
                   "한",
                   1},
        LookupCase{"legacy names are not case folded", {{"x", raw("\xC7\xD1.XHTML")}}, "한.xhtml", -1}),
    [](const testing::TestParamInfo<LookupCase>& info) {
      // Test names may hold only letters, digits and underscores, so "utf-8 byte-order mark"
      // becomes utf_8_byte_order_mark. Titles must stay distinct after this replacement.
      std::string name = info.param.title;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// An entry whose local header is broken cannot be opened, so its legacy name does not count.
TEST_F(ZipTest, LegacyPassSkipsEntriesThatCannotBeOpened) {
  ZipBuilder b;
  // Both raw names decode to 한, so index 1 can only mean that the first entry was passed over.
  b.add("x", "first", Method::Stored, raw("\xC7\xD1"));
  b.add("y", "second", Method::Stored, raw("\xEF\xBB\xBF한"));
  std::string bytes = b.str();
  bytes[0] = 'X';  // the first local header's signature
  auto archive = Archive::open(write_bytes(bytes));
  ASSERT_TRUE(archive) << archive.error();
  auto index = find_entry_index(*archive, "한");
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(*index, 1u);
}

// A publication names an entry per item; looking each up must not walk (and read) the whole directory.
TEST_F(ZipTest, ManyLookupsInALargeDirectoryStayCheap) {
  constexpr int kEntries = 20'000;
  ZipBuilder b;
  // The names are legacy ones, so the exact and NFC passes find nothing. Walking the directory for
  // each of the 40,000 lookups below would visit entries hundreds of millions of times; the test
  // would show that by its running time, as it sets no limit.
  for (int i = 0; i < kEntries; ++i) b.add("x", "", Method::Stored, raw("\xC7\xD1" + std::to_string(i)));
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  for (int i = 0; i < kEntries; ++i) {
    ASSERT_FALSE(find_entry_index(*archive, "없음" + std::to_string(i)));
    ASSERT_EQ(find_entry_index(*archive, "한" + std::to_string(i)), static_cast<std::size_t>(i));
  }
}

TEST_F(ZipTest, ReadEntryUsesTheLookup) {
  ZipBuilder b;
  b.add("x", "한글 content", Method::Deflate, raw("\xC7\xD1\xB1\xDB.txt"));
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  auto bytes = read_entry(*archive, "한글.txt");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(as_string(*bytes), "한글 content");
  // read_package_entry reports the lookup's own message unchanged.
  auto missing = read_package_entry(*archive, "없음.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "entry '없음.txt' not found");
}

}  // namespace
}  // namespace pubcore::zip
