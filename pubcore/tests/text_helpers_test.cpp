/*
 * Table-style checks of the small text helpers: UTF-8 repair, Unicode normalization, white space,
 * percent escapes, system error text and ASCII case. The helpers are called directly and share no
 * state, so each test stands alone. Many cases pin what must stay untouched, such as broken
 * escapes, zero-width characters and non-ASCII letters.
 */
#include <gtest/gtest.h>

#include "text/ascii.hpp"
#include "text/normalize.hpp"
#include "text/os_error.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace pubcore::text {
namespace {

using namespace std::string_literals;
// UTF-8 bytes of U+FFFD, held as a std::string so that + can join it to literals in the tables.
const std::string kFffd = "\xEF\xBF\xBD";

// A replacement covers the longest prefix that could still begin a valid sequence. E2 82 is such a
// prefix and gives one mark, while F4 90 can never be valid, so F4 and the three bytes after it
// are replaced one by one, giving four.
TEST(LossyUtf8, ReplacesEachMaximalMalformedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 한글", "plain 한글"},
      {"\xC3\x28", kFffd + "("},
      {"\xE2\x82", kFffd},                       // truncated three-byte sequence: one replacement
      {"\xF0\x9F\x98", kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},   // surrogates are not UTF-8
      {"\xC0\xAF", kFffd + kFffd},               // overlong
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"a\0b"s, "a\0b"s},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(lossy_utf8(in), out) << in;
    // Ties the two functions together: input is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(in), in == out) << in;
  }
}

TEST(Normalize, ComposesAndDecomposes) {
  const std::string nfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // 한 as conjoining jamo
  EXPECT_EQ(to_nfc(nfd), "한");
  EXPECT_EQ(to_nfc("e\xCC\x81"), "é");
  EXPECT_EQ(to_nfc("한"), "한");
  EXPECT_EQ(to_nfkd("한"), nfd);
  EXPECT_EQ(to_nfkd("ﬁ①"), "fi1");
  // Malformed bytes do not make normalization fail; they come out as U+FFFD.
  EXPECT_EQ(to_nfc("a\xFF"), "a" + kFffd);
}

TEST(WhiteSpace, FollowsUnicodeWhiteSpace) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A',
                     U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // U+200B, U+FEFF and U+180E look blank but lack the White_Space property, so trimming must leave
  // them in place.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0'}) EXPECT_FALSE(is_white_space(c));
  EXPECT_EQ(trim_white_space("\u3000 \t가 나\u00A0\n"), "가 나");
  EXPECT_EQ(trim_white_space(" \u2028 "), "");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
}

// Escapes turn into raw bytes, so "%C3%28" yields C3 28 although that is not valid UTF-8. A plus
// sign stays a plus and an incomplete escape is copied as it stands.
TEST(Percent, DecodesValidEscapesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"chapter%201.xhtml", "chapter 1.xhtml"}, {"a%ZZb", "a%ZZb"}, {"%C3%28", "\xC3("},
      {"a%23b", "a#b"},  {"1+1", "1+1"},  {"%", "%"},  {"%4", "%4"},  {"%e3%81%82", "あ"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Percent, EncodesAllButUnreserved) {
  EXPECT_EQ(percent_encode("책 1 (a).epub"), "%EC%B1%85%201%20%28a%29.epub");
  EXPECT_EQ(percent_encode("a/b~c-d_e"), "a%2Fb~c-d_e");
  // The second argument lists further characters to leave unescaped.
  EXPECT_EQ(percent_encode("a/b", "/"), "a/b");
  // The round trip holds for bytes that are not UTF-8, because the percent sign itself is escaped
  // too.
  EXPECT_EQ(percent_decode(percent_encode("\x01\xFF%")), "\x01\xFF%");
}

TEST(OsError, NamesMessageAndCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

// É and é differ here because bytes outside ASCII are compared as they are.
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Content-Type: ÀÉ 한글 [Z]"), "content-type: ÀÉ 한글 [z]");
  const std::tuple<std::string, std::string, bool, bool, bool> cases[] = {
      // a, b, equal, a starts with b, a ends with b
      {"Access-Control-Allow-Origin", "access-control-allow-origin", true, true, true},
      {"X.XHTML", ".xhtml", false, false, true},
      {"HTTPS", "http", false, true, false},
      {"É", "é", false, false, false},
      {"", "", true, true, true},
      {"a", "ab", false, false, false},
  };
  for (const auto& [a, b, equal, starts, ends] : cases) {
    EXPECT_EQ(equals_ascii_ci(a, b), equal) << a << " " << b;
    EXPECT_EQ(starts_with_ascii_ci(a, b), starts) << a << " " << b;
    EXPECT_EQ(ends_with_ascii_ci(a, b), ends) << a << " " << b;
  }
  constexpr std::string_view kSuffixes[] = {".htm", ".html"};
  EXPECT_TRUE(ends_with_any_ascii_ci("A.HTML", kSuffixes));
  EXPECT_FALSE(ends_with_any_ascii_ci("a.xml", kSuffixes));
}

}  // namespace
}  // namespace pubcore::text
