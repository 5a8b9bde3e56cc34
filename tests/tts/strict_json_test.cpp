// The strict reader of tts.json, style files and the unicode indexer.
#include <gtest/gtest.h>

#include "supertonic/strict_json.hpp"

namespace {
using namespace app::supertonic;

// A valid second record, so that a case built with it can fail only through its "ae" part or
// through what follows the document.
constexpr const char* kTtl = R"("ttl": {"chunk_compress_factor": 6, "latent_dim": 24})";

// Puts "ae" first, so its errors are met before "ttl" is read.
std::string config_with_ae(const std::string& ae) { return "{\"ae\": " + ae + ", " + kTtl + "}"; }

TEST(StrictJson, ReadsRecordsAsObjectsOrTwoElementArraysAndSkipsOtherKeys) {
  struct Case {
    std::string text;
    std::uint32_t rate;
    std::uint64_t chunk;
  };
  // An array fills a record by position: [24000, 256] is a rate of 24000 and a chunk size of 256,
  // and the whole config may be an array as well. The largest 32-bit and 64-bit unsigned values
  // are accepted, and so is a rate of 0. Fields may come in either order, with unknown keys
  // between them.
  const Case cases[] = {
      {config_with_ae(R"({"sample_rate": 44100, "base_chunk_size": 512})"), 44100, 512},
      {config_with_ae(R"({"base_chunk_size": 512, "n_fft": [1, {"a": null}], "sample_rate": 0})"), 0, 512},
      {config_with_ae("[24000, 256]"), 24000, 256},
      {config_with_ae(R"({"sample_rate": 4294967295, "base_chunk_size": 18446744073709551615})"), 4294967295u,
       18446744073709551615ull},
      {"[[16000, 8], [2, 3]] \n\t ", 16000, 8},
      {R"({"x": "\u00e9\ud83d\ude00\"", "ae": [1, 2], "ttl": [3, 4], "y": [true, false, -1.5e3]})", 1, 2},
  };
  for (const Case& c : cases) {
    auto config = parse_config(c.text);
    ASSERT_TRUE(config) << c.text << " -> " << config.error();
    EXPECT_EQ(config->ae.sample_rate, c.rate);
    EXPECT_EQ(config->ae.base_chunk_size, c.chunk);
  }
}

TEST(StrictJson, RefusesEachFailureFormWithPosition) {
  struct Case {
    std::string text;
    std::string expected_start;
  };
  // The integer limits are tried one past the end: 4294967296 no longer fits u32. 1.0 and 1e3 are
  // refused although their values are whole, because the written form decides the type. An array
  // that is too short reports its length, one that is too long does not. The cases with a bad "x"
  // show that a skipped value still has to be well-formed JSON.
  const Case cases[] = {
      {config_with_ae(R"({"sample_rate": 1})"), "missing field `base_chunk_size`"},
      {config_with_ae(R"({"sample_rate": 1, "base_chunk_size": 2, "sample_rate": 3})"), "duplicate field `sample_rate`"},
      {config_with_ae(R"({"sample_rate": -1, "base_chunk_size": 2})"), "invalid value: integer `-1`, expected u32"},
      {config_with_ae(R"({"sample_rate": 4294967296, "base_chunk_size": 2})"),
       "invalid value: integer `4294967296`, expected u32"},
      {config_with_ae(R"({"sample_rate": 1, "base_chunk_size": 18446744073709551616})"),
       "invalid value: integer `18446744073709551616`, expected u64"},
      {config_with_ae(R"({"sample_rate": 1.0, "base_chunk_size": 2})"), "invalid type: floating point `1.0`, expected u32"},
      {config_with_ae(R"({"sample_rate": 1e3, "base_chunk_size": 2})"), "invalid type: floating point `1e3`, expected u32"},
      {config_with_ae(R"({"sample_rate": "1", "base_chunk_size": 2})"), "invalid type: string \"1\", expected u32"},
      {config_with_ae("5"), "invalid type: integer `5`, expected struct RawAe"},
      {config_with_ae("[1]"), "invalid length 1, expected struct RawAe with 2 elements"},
      {config_with_ae("[]"), "invalid length 0, expected struct RawAe with 2 elements"},
      {config_with_ae("[1, 2, 3]"), "invalid length, expected struct RawAe with 2 elements"},
      {"[]", "invalid length 0, expected struct RawConfig with 2 elements"},
      {"null", "invalid type: null, expected struct RawConfig"},
      {config_with_ae("[1, 2]") + " x", "trailing characters"},
      {config_with_ae("[1, 2]") + "{}", "trailing characters"},
      {config_with_ae("[1, 2 3]"), "expected `,` or `]`"},
      {config_with_ae("[01, 2]"), "invalid number"},
      {R"({"ae": [1, 2], "ttl": [3, 4], "x": [1,]})", "expected value"},
      {R"({"ae": [1, 2], "ttl": [3, 4], "x": "a)", "EOF while parsing a string"},
      {R"({"ae": [1, 2], "ttl": [3, 4], "x": "\ud800"})", "unexpected end of hex escape"},
      {R"({"ae": [1, 2], "ttl": [3, 4], "x": tru})", "expected value"},
      {"", "invalid type: end of input, expected struct RawConfig"},
  };
  for (const Case& c : cases) {
    auto config = parse_config(c.text);
    ASSERT_FALSE(config) << c.text;
    // Only the start is compared, since the position follows the message; the next check makes
    // sure that it is there.
    EXPECT_TRUE(config.error().starts_with(c.expected_start)) << c.text << " -> " << config.error();
    EXPECT_NE(config.error().find(" at line "), std::string::npos) << config.error();
  }
}

TEST(StrictJson, ReportsLineAndColumn) {
  // The second line is two spaces, then "ae" in quotes at columns 3 to 6, the colon at 7, a space,
  // the opening bracket at 9, the 1 at 10 and the closing bracket at 11. The error points at that
  // closing bracket, where the array turns out too short.
  auto config = parse_config("{\n  \"ae\": [1],\n  \"ttl\": [1, 2]\n}");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "invalid length 1, expected struct RawAe with 2 elements at line 2 column 11");
}

TEST(StrictJson, DeepNestingInSkippedValuesIsRefusedNotRecursedForever) {
  // The 100000 brackets are never closed. Getting the recursion error rather than an end-of-input
  // error shows that the reader gave up at its depth limit and did not walk them all.
  std::string deep = R"({"ae": [1, 2], "ttl": [3, 4], "x": )" + std::string(100000, '[');
  auto config = parse_config(deep);
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().starts_with("recursion limit exceeded")) << config.error();
}

// The three levels of "data" are flattened in reading order, giving 1, 2.5, -0.3, 4. The rows here
// are uneven, so the nesting is not held against "dims". "style_dp" is written as an array, with
// data first and dims second.
TEST(StrictJson, ReadsStylesAsFlattenedFloats) {
  auto style = parse_style(R"({"style_ttl": {"data": [[[1, 2.5], [-3e-1]], [[4]]], "dims": [1, 2, 2]},
                               "style_dp": [[[[0.25]]], [1, 1, 1]], "meta": {}})");
  ASSERT_TRUE(style) << style.error();
  EXPECT_EQ(style->style_ttl.data, (std::vector<float>{1.0f, 2.5f, -0.3f, 4.0f}));
  EXPECT_EQ(style->style_ttl.dims, (std::vector<std::uint64_t>{1, 2, 2}));
  EXPECT_EQ(style->style_dp.data, std::vector<float>{0.25f});

  struct Case {
    const char* text;
    const char* expected_start;
  };
  // In the first case the nesting is one level short, so 1 stands where a third sequence is due.
  // 1e999 is beyond the floating-point range and is refused rather than turned into infinity. In
  // the last case the array's first element is taken as "style_ttl", so its type is refused before
  // the missing second element matters.
  const Case bad[] = {
      {R"({"style_ttl": {"data": [[1]], "dims": [1]}, "style_dp": [[], []]})", "invalid type: integer `1`, expected a sequence"},
      {R"({"style_ttl": {"data": [], "dims": [-1]}, "style_dp": [[], []]})", "invalid value: integer `-1`, expected u64"},
      {R"({"style_ttl": {"data": [[["x"]]], "dims": []}, "style_dp": [[], []]})", "invalid type: string \"x\", expected f32"},
      {R"({"style_ttl": {"data": [[[1e999]]], "dims": []}, "style_dp": [[], []]})", "number out of range"},
      {R"({"style_ttl": {"data": [], "dims": []}})", "missing field `style_dp`"},
      {R"({"style_ttl": 1, "style_dp": 2})", "invalid type: integer `1`, expected struct RawStyleComponent"},
      {R"([1])", "invalid type: integer `1`, expected struct RawStyleComponent"},
  };
  for (const Case& c : bad) {
    auto parsed = parse_style(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().starts_with(c.expected_start)) << c.text << " -> " << parsed.error();
  }
}

// Both ends of the signed 64-bit range are read exactly, and one above the upper end is refused.
// 1e2 fails because it is written as a floating-point number, and "[1] [2]" because something
// follows the array.
TEST(StrictJson, ReadsTheIndexerAsSignedWholeNumbers) {
  auto ids = parse_indexer("[0, -1, 9223372036854775807, -9223372036854775808]");
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::int64_t>{0, -1, INT64_MAX, INT64_MIN}));
  for (const char* bad : {"[1.5]", "[9223372036854775808]", "{}", "[1] [2]", "[1e2]"}) {
    EXPECT_FALSE(parse_indexer(bad)) << bad;
  }
}

}  // namespace
