// WAV encoding, sample conversion, speed clamping and the language pick of the synthesis command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tts/synthesis.hpp"
#include "tts/wav.hpp"

namespace {
using namespace app::tts;

// Reads four bytes, lowest first. The top byte is widened to unsigned before its shift, since a
// value of 0x80 or more shifted by 24 as an int would reach the sign bit. Nothing here checks
// bounds, so callers assert the size first.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

TEST(EncodeWav, WritesTheHeaderFields) {
  const float samples[] = {0.0f, 1.0f, -1.0f};
  auto wav = encode_wav(samples, 24000);
  ASSERT_TRUE(wav);
  // 44 header bytes plus 3 samples of 2 bytes. The assertion ends the test before the fixed
  // offsets below could read past the end.
  ASSERT_EQ(wav->size(), 50u);
  EXPECT_EQ(std::memcmp(wav->data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own tag and size field: 50 - 8 = 42.
  EXPECT_EQ(u32_at(*wav, 4), 42u);
  EXPECT_EQ(std::memcmp(wav->data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32_at(*wav, 16), 16u);
  EXPECT_EQ(u16_at(*wav, 20), 1u);
  EXPECT_EQ(u16_at(*wav, 22), 1u);
  EXPECT_EQ(u32_at(*wav, 24), 24000u);
  EXPECT_EQ(u32_at(*wav, 28), 48000u);
  EXPECT_EQ(u16_at(*wav, 32), 2u);
  EXPECT_EQ(u16_at(*wav, 34), 16u);
  EXPECT_EQ(std::memcmp(wav->data() + 36, "data", 4), 0);
  EXPECT_EQ(u32_at(*wav, 40), 6u);
  EXPECT_EQ(std::int16_t(u16_at(*wav, 46)), 32767);
  // The scale is symmetric, so -1.0 gives -32767 and never -32768.
  EXPECT_EQ(std::int16_t(u16_at(*wav, 48)), -32767);
}

TEST(EncodeWav, NoSamplesGiveTheHeaderAlone) {
  auto wav = encode_wav({}, 16000);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 44u);
  EXPECT_EQ(u32_at(*wav, 4), 36u);
  EXPECT_EQ(u32_at(*wav, 40), 0u);
}

TEST(EncodeWav, ConvertsSamplesByClampingScalingAndTruncating) {
  // 0.5 * 32767 is 16383.5 and 0.00002 * 32767 is about 0.66; rounding to nearest would fail both
  // rows.
  const std::pair<float, std::int16_t> cases[] = {
      {1.0f, 32767},   {-1.0f, -32767}, {0.5f, 16383}, {2.0f, 32767},  {-3.0f, -32767}, {-0.5f, -16383},
      {0.00002f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {INFINITY, 32767}, {-INFINITY, -32767}};
  for (auto [in, out] : cases) EXPECT_EQ(pcm16(in), out) << in;
}

TEST(EncodeWav, RefusesAudioBeyondThe32BitSizeFields) {
  // Checked before any sample is touched, so a span over one float stands in for the long audio.
  float one = 0.0f;
  // The RIFF size is 36 + 2n. This n is 2147483630, which gives 4294967296, one more than 32 bits
  // can hold.
  std::span<const float> huge(&one, (std::size_t(UINT32_MAX) - 36) / 2 + 1);
  auto wav = encode_wav(huge, 24000);
  ASSERT_FALSE(wav);
  EXPECT_NE(wav.error().find("too long for a WAV file"), std::string::npos);
}

TEST(ClampSpeed, KeepsSpeedInRangeAndReplacesNonFiniteValues) {
  // Infinities become 1.0, not the nearer bound; only finite values clamp to 0.5 or 2.0.
  const std::pair<float, float> cases[] = {{0.1f, 0.5f}, {0.5f, 0.5f},  {1.7f, 1.7f}, {2.0f, 2.0f},
                                           {9.0f, 2.0f}, {-1.0f, 0.5f}, {NAN, 1.0f},  {INFINITY, 1.0f},
                                           {-INFINITY, 1.0f}};
  for (auto [in, out] : cases) EXPECT_EQ(clamp_speed(in), out) << in;
}

TEST(PickLang, KoreanTagsInAnyCaseElseEnglish) {
  // "kor" shows that two leading letters suffice. Byte 0xcb is 'K' with the high bit set and must
  // not match.
  const std::pair<const char*, const char*> cases[] = {{"ko", "ko"},    {"KO", "ko"}, {"ko-KR", "ko"},
                                                       {"KO-kr", "ko"}, {"kor", "ko"}, {"ja-JP", "en"},
                                                       {"ja", "en"},    {"en-US", "en"}, {"k", "en"},
                                                       {"", "en"},      {"\xcbo", "en"}};
  for (auto [in, out] : cases) EXPECT_EQ(pick_lang(in), out) << in;
}

}  // namespace
