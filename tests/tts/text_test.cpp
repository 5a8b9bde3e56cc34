// Text preparation: chunking, normalisation, replacements, punctuation, language tags and token ids.
#include <gtest/gtest.h>

#include "supertonic/text.hpp"

namespace {
using app::supertonic::chunk_text;
using app::supertonic::preprocess_text;
using app::supertonic::strip_emoji;
using app::supertonic::text_to_ids;
using app::supertonic::to_code_points;

// Counts code points, the unit of the chunk limit, so that Hangul and ASCII cases compare alike.
std::vector<std::size_t> lengths(const std::vector<std::string>& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(to_code_points(c).size());
  return out;
}

TEST(ChunkText, TextThatFitsIsReturnedWholeAndUntrimmed) {
  // 3 + 297 is exactly 300, the largest length that is still returned in one piece. The leading
  // spaces would be lost if this path trimmed.
  std::string text = "   " + std::string(297, 'a');
  EXPECT_EQ(chunk_text(text, 300), std::vector<std::string>{text});
  EXPECT_EQ(chunk_text("", 300), std::vector<std::string>{""});
  EXPECT_EQ(chunk_text("  ", 300), std::vector<std::string>{"  "});
}

TEST(ChunkText, CutsAtCommasThenWhiteSpaceThenTheLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::vector<std::size_t> expected_lengths;
  };
  std::string with_comma(200, 'x');
  with_comma[50] = ',';
  with_comma[110] = ' ';
  // In the second case the comma at index 50 ends a first chunk of 51. The next window runs from
  // 51 to 170 and has only the space at 110, giving 59 characters, and the space itself is
  // dropped. The remaining 89 fit. Chunks that are blank after trimming disappear, so 400 spaces
  // give none.
  const Case cases[] = {
      {std::string(700, 'a'), 300, {300, 300, 100}},
      {with_comma, 120, {51, 59, 89}},
      {std::string(400, ' '), 300, {}},
      // Limits count code points: 150 Hangul syllables are 450 bytes.
      {[] { std::string s; for (int i = 0; i < 150; ++i) s += "\xea\xb0\x80"; return s; }(), 120, {120, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(lengths(chunk_text(c.text, c.limit)), c.expected_lengths) << c.text;
}

TEST(ChunkText, ACommaAnywhereInTheWindowWinsOverLaterWhiteSpace) {
  EXPECT_EQ(chunk_text("a,bcd efg", 5), (std::vector<std::string>{"a,", "bcd", "efg"}));
  // The ideographic comma is three bytes but one code point. The literal is split because the "c"
  // that follows would otherwise be read as part of the hex escape.
  EXPECT_EQ(chunk_text("ab\xe3\x80\x81" "cdef", 5), (std::vector<std::string>{"ab\xe3\x80\x81", "cdef"}));
  EXPECT_EQ(chunk_text("abc.def.ghi", 4), (std::vector<std::string>{"abc.", "def.", "ghi"}));
}

TEST(PreprocessText, NormalisesCleansAndWraps) {
  struct Case {
    const char* text;
    const char* lang;
    const char* expected;
  };
  // A full stop is added unless the text already ends in punctuation, a closing quote or a
  // bracket. Text with nothing left, such as emoji or blanks alone, gets none. The replacement of
  // "e.g.," minds case, so "E.g.," stays. Full-width letters become plain ones, and U+2011 becomes
  // U+2010 but not "-", unlike the longer dashes.
  const Case cases[] = {
      {"Hello", "en", "<en>Hello.</en>"},
      {"Hi , there !", "en", "<en>Hi, there!</en>"},
      {"I \u2665 you", "en", "<en>I you.</en>"},
      {"\u00A9" "2024", "en", "<en>2024.</en>"},
      {"a\\b", "en", "<en>ab.</en>"},
      {"e.g., this", "en", "<en>for example, this.</en>"},
      {"i.e., that", "en", "<en>that is, that.</en>"},
      {"E.g., this", "en", "<en>E.g., this.</en>"},
      {"me@home", "en", "<en>me at home.</en>"},
      {"#1", "en", "<en>1.</en>"},
      {"Wait\u2026", "en", "<en>Wait...</en>"},
      {"\u201CHi\u201D", "en", "<en>\"Hi\"</en>"},
      
      {"a\u2011b", "en", "<en>a\u2010b.</en>"},
      {"\"\"\"x\"\"\"", "en", "<en>\"x\"</en>"},
      {"don''t", "en", "<en>don't.</en>"},
      {"\uFF28\uFF45\uFF4C\uFF4C\uFF4F\uFF0Cworld", "en", "<en>Hello,world.</en>"},
      {"snake_case [x] a|b c/d", "en", "<en>snake case x a b c d.</en>"},
      {"a \u2014 b \u2013 c", "en", "<en>a - b - c.</en>"},
      {"x  .  y", "en", "<en>x. y.</en>"},
      {"line1\nline2\t\u3000end", "en", "<en>line1 line2 end.</en>"},
      {"(done)", "en", "<en>(done)</en>"},
      {"\u300C\u7D42\u300D", "ja", "<ja>\u300C\u7D42\u300D</ja>"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", "ko", "<ko></ko>"},
      {" \t ", "en", "<en></en>"},
      // Hangul syllables become conjoining jamo before anything else.
      {"\uC548\uB155\uD558\uC138\uC694", "ko",
       "<ko>\u110B\u1161\u11AB\u1102\u1167\u11BC\u1112\u1161\u1109\u1166\u110B\u116D.</ko>"},
  };
  for (const Case& c : cases) {
    auto prepared = preprocess_text(c.text, c.lang);
    ASSERT_TRUE(prepared) << c.text;
    EXPECT_EQ(*prepared, c.expected) << c.text;
  }
}

// Tags are matched exactly, so "ko-KR" has to be reduced to "ko" by the caller. The error repeats
// the tag unchanged, even when it is empty or ends in a space.
TEST(PreprocessText, RefusesTagsOutsideTheKnownSetExactlyAsGiven) {
  for (const char* tag : {"EN", "ko-KR", "", "xx", "en "}) {
    auto prepared = preprocess_text("Hello", tag);
    ASSERT_FALSE(prepared) << tag;
    EXPECT_EQ(prepared.error(), std::string("unsupported language tag: ") + tag);
  }
  for (const char* tag : {"na", "vi", "uk", "ja"}) EXPECT_TRUE(preprocess_text("x", tag)) << tag;
}

TEST(StripEmoji, DropsListedRangesAndKeepsSelectorsAndJoiners) {
  EXPECT_EQ(strip_emoji("a\U0001F1F0\U0001F1F7b\u2600c\u2702d\u00A9e\\f\uFE0F\u200Dg\u20E3"),
            "abcdef\uFE0F\u200Dg\u20E3");
  EXPECT_EQ(strip_emoji("\U0001FAFF\U0001F800\U0001F700\U0001F680\U0001F300x"), "x");
}

// The table has 128 entries, so U+1100 lies beyond it and gives -1, while "a" lies inside and
// gives its entry, 0. A stored -7 is returned as it is.
TEST(TextToIds, LooksUpEveryCodePointAndMarksOnesBeyondTheTable) {
  std::vector<std::int64_t> indexer(128, 0);
  indexer['<'] = 1;
  indexer['>'] = 2;
  indexer['/'] = 3;
  indexer['k'] = -7;  // negative entries pass through
  indexer['o'] = 5;
  EXPECT_EQ(text_to_ids("<ko></ko>", indexer), (std::vector<std::int64_t>{1, -7, 5, 2, 1, 3, -7, 5, 2}));
  EXPECT_EQ(text_to_ids("\u1100a", indexer), (std::vector<std::int64_t>{-1, 0}));
  EXPECT_TRUE(text_to_ids("", indexer).empty());
}

}  // namespace
