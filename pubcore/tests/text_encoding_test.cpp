/*
 * Checks the two halves of reading text in a named encoding: looking a label up, then decoding
 * bytes with what the lookup returned. Label cases compare the encoding name, or expect no result
 * where the case's name is null. A further test opens an ICU converter for a list of labels, so a
 * name that ICU does not know shows up here and not at the first decode. The decoding cases run
 * each buffer through the lossy and the strict decoder and tie the two together: strict must
 * succeed exactly when the input is well formed, and then give the same text.
 */
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include "text/decode.hpp"
#include "text/encoding_label.hpp"

namespace pubcore::text {
namespace {

struct LabelCase {
  const char* label;
  const char* name;  // nullptr: names no encoding
};

class LabelTable : public testing::TestWithParam<LabelCase> {};

// A null name is tested first, so it never reaches the comparison. The ASSERT stops the test
// before an empty optional is dereferenced.
TEST_P(LabelTable, NamesTheEncoding) {
  const auto encoding = encoding_for_label(GetParam().label);
  if (GetParam().name == nullptr) {
    EXPECT_FALSE(encoding.has_value());
  } else {
    ASSERT_TRUE(encoding.has_value());
    EXPECT_EQ(encoding->name, GetParam().name);
  }
}

// Case and surrounding white space do not matter, as " \tks_c_5601-1987\n" shows, but the inside
// of a label must match exactly: "euc_kr" and "utf\t8" find nothing. The name reported can differ
// from the label, since older labels map to a wider encoding: "us-ascii" and "latin1" both give
// windows-1252.
INSTANTIATE_TEST_SUITE_P(Labels, LabelTable,
                         testing::Values(LabelCase{"euc-kr", "EUC-KR"}, LabelCase{"EUC-KR", "EUC-KR"},
                                         LabelCase{" \tks_c_5601-1987\n", "EUC-KR"}, LabelCase{"windows-949", "EUC-KR"},
                                         LabelCase{"korean", "EUC-KR"}, LabelCase{"utf-8", "UTF-8"},
                                         LabelCase{"UTF8", "UTF-8"}, LabelCase{"unicode-1-1-utf-8", "UTF-8"},
                                         LabelCase{"utf-16", "UTF-16LE"}, LabelCase{"utf-16be", "UTF-16BE"},
                                         LabelCase{"latin1", "windows-1252"}, LabelCase{"us-ascii", "windows-1252"},
                                         LabelCase{"iso-8859-1", "windows-1252"}, LabelCase{"gb2312", "GBK"},
                                         LabelCase{"shift_jis", "Shift_JIS"}, LabelCase{"iso_8859-1", "windows-1252"},
                                         LabelCase{"x-user-defined", "x-user-defined"},
                                         // no encoding: unknown, cut or padded inside, and the replacement labels
                                         LabelCase{"", nullptr}, LabelCase{"euc_kr", nullptr},
                                         LabelCase{"utf-8x", nullptr}, LabelCase{"iso_8859-1:1987x", nullptr},
                                         LabelCase{"utf\t8", nullptr}, LabelCase{"iso-2022-kr", nullptr},
                                         LabelCase{"replacement", nullptr}, LabelCase{"cp949", nullptr}));

// Every converter the table names must exist in the ICU data we ship with.
TEST(LabelTable, EveryIcuConverterOpens) {
  for (const char* label : {"866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6",
                            "iso-8859-7", "iso-8859-8", "iso-8859-8-i", "iso-8859-10", "iso-8859-13",
                            "iso-8859-14", "iso-8859-15", "koi8-r", "koi8-u", "macintosh",
                            "windows-874", "windows-1250", "windows-1251", "windows-1252", "windows-1253",
                            "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
                            "x-mac-cyrillic", "gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp", "shift_jis",
                            "utf-16le", "utf-16be", "utf-8"}) {
    const auto encoding = encoding_for_label(label);
    ASSERT_TRUE(encoding.has_value()) << label;
    // ICU calls return at once when the status passed in already holds a failure, so each label
    // starts with a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(encoding->icu_name).c_str(), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << label << " -> " << encoding->icu_name;
    if (converter != nullptr) ucnv_close(converter);
  }
}

// The text in lossy doubles as the expected strict result when well_formed is true; when it is
// false, strict must return nothing.
struct DecodeCase {
  const char* label;
  std::string bytes;
  std::string lossy;
  bool well_formed;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, LossyAndStrict) {
  const auto& c = GetParam();
  const auto encoding = encoding_for_label(c.label);
  ASSERT_TRUE(encoding.has_value());
  EXPECT_EQ(decode_lossy(*encoding, std::string_view(c.bytes)), c.lossy);
  const auto strict = decode_strict(*encoding, std::string_view(c.bytes));
  EXPECT_EQ(strict.has_value(), c.well_formed);
  if (strict) {
    EXPECT_EQ(*strict, c.lossy);
  }
}

using namespace std::string_literals;

// The s suffix keeps NUL bytes that a plain literal would end at. In UTF-16LE the bytes 5C D5 00
// AE are the units D55C and AE00, "한글"; the big-endian case swaps each pair. "A\0B" has three
// bytes, so A decodes and the lone 42 becomes U+FFFD. In x-user-defined, byte 80 maps to U+F780,
// which is EF 9E 80 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Buffers, Decoding,
    testing::Values(
        DecodeCase{"euc-kr", "\xC7\xD1\xB1\xDB.txt", "한글.txt", true},
        DecodeCase{"euc-kr", "\x8C\x63", "똠", true},  // an extended (UHC) syllable
        DecodeCase{"euc-kr", "\xC7", "\xEF\xBF\xBD", false},
        DecodeCase{"utf-8", "a\xC3\x28", "a\xEF\xBF\xBD(", false},
        // no byte-order-mark handling: a mark stays in the text as U+FEFF
        DecodeCase{"utf-8", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a", true},
        DecodeCase{"utf-16le", "\xFF\xFE" "A\0"s, "\xEF\xBB\xBF" "A", true},
        DecodeCase{"utf-16le", "\x5C\xD5\x00\xAE"s, "한글", true},
        DecodeCase{"utf-16be", "\xD5\x5C\xAE\x00"s, "한글", true},
        DecodeCase{"utf-16le", "A\0B"s, "A\xEF\xBF\xBD", false},  // odd trailing byte
        DecodeCase{"windows-1252", "caf\xE9 \x80", "café €", true},
        DecodeCase{"shift_jis", "\x82\xA0", "あ", true},
        DecodeCase{"iso-8859-16", "\xA4\xAA", "€Ș", true},
        DecodeCase{"x-user-defined", "a\x80", "a\xEF\x9E\x80", true}));

}  // namespace
}  // namespace pubcore::text
