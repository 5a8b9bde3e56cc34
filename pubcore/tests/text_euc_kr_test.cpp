#include <gtest/gtest.h>

#include "text/euc_kr.hpp"

namespace pubcore::text {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct Case {
  std::string bytes;
  std::string text;
  bool malformed;
};

class EucKr : public testing::TestWithParam<Case> {};

TEST_P(EucKr, DecodesAndReportsMalformedSequences) {
  const EucKrDecoded decoded = decode_euc_kr(GetParam().bytes);
  EXPECT_EQ(decoded.text, GetParam().text);
  EXPECT_EQ(decoded.malformed, GetParam().malformed);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EucKr,
    testing::Values(Case{"", "", false}, Case{"abc/1.xhtml", "abc/1.xhtml", false},
                    Case{"\xB0\xA1\xC8\xFE", "가힝", false},       // KS X 1001 syllables
                    Case{"\x81\x41\xC6\x52", "갂힣", false},       // Windows code page extension
                    Case{"\xA1\xA1\xA3\xC1", "\xE3\x80\x80Ａ", false},  // symbols and full-width letters
                    Case{"\xC7", kFffd, true},                     // lead byte at the end
                    Case{"\xC7" "a", std::string(kFffd) + "a", true},  // an ASCII trail is kept
                    Case{"\xC7\x30", std::string(kFffd) + "0", true},
                    Case{"\xC7\xFF", kFffd, true},                 // trail out of range is consumed
                    Case{"\x80", kFffd, true}, Case{"\xFF" "x", std::string(kFffd) + "x", true},
                    Case{"\xA2\xE8", kFffd, true}));                // unassigned pointer

// The index is the Windows Korean code page without its user-defined rows: 17048 characters,
// all 11172 Hangul syllables among them.
TEST(EucKrIndex, HoldsTheWholeCodePage) {
  int assigned = 0, syllables = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
      const EucKrDecoded decoded = decode_euc_kr(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      if (decoded.malformed) continue;
      ++assigned;
      if (decoded.text >= "\xEA\xB0\x80" && decoded.text <= "\xED\x9E\xA3") ++syllables;  // U+AC00..U+D7A3
    }
  }
  EXPECT_EQ(assigned, 17048);
  EXPECT_EQ(syllables, 11172);
  EXPECT_TRUE(decode_euc_kr("\xC9\xA1").malformed);  // user-defined row
}

}  // namespace
}  // namespace pubcore::text
