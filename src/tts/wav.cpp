/*
 * Writes mono float samples as a complete WAV file in memory. All sizes are worked out and checked
 * before the first byte is written, so the narrowing casts in the header cannot lose bits.
 */
#include "tts/wav.hpp"

#include <algorithm>
#include <cmath>

#include "supertonic/checked.hpp"

namespace app::tts {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Low byte first: 2036 (0x7F4) is written as F4 07 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}

// Takes exactly four characters; the literal's closing zero is left out.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::int16_t pcm16(float sample) {
  // `clamp` would return NaN as it is, and converting that to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // 0.5 gives 16383, and -1 gives -32767, so -32768 is never produced.
  return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_wav(std::span<const float> samples,
                                                                 std::uint32_t sample_rate) {
  auto data_bytes = supertonic::checked_mul(samples.size(), 2);
  // The RIFF size leaves out its own tag and size field, hence 36 of the 44 header bytes: 1000
  // samples give 2000 data bytes and a size of 2036.
  auto chunk_bytes = data_bytes ? supertonic::checked_add(*data_bytes, 36) : std::nullopt;
  if (!chunk_bytes || *chunk_bytes > UINT32_MAX)
    return std::unexpected("audio of " + std::to_string(samples.size()) + " samples is too long for a WAV file");
  auto byte_rate = supertonic::checked_mul(sample_rate, 2);
  if (!byte_rate || *byte_rate > UINT32_MAX)
    return std::unexpected("sample rate " + std::to_string(sample_rate) + " is too high for a WAV file");

  std::vector<std::uint8_t> out;
  out.reserve(44 + *data_bytes);
  put_tag(out, "RIFF");
  put32(out, std::uint32_t(*chunk_bytes));
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  // Length of the six format fields that follow: 2 + 2 + 4 + 4 + 2 + 2.
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, sample_rate);
  put32(out, std::uint32_t(*byte_rate));
  put16(out, 2);   // block align
  put16(out, 16);  // bits per sample
  put_tag(out, "data");
  put32(out, std::uint32_t(*data_bytes));
  for (float sample : samples) put16(out, std::uint16_t(pcm16(sample)));
  return out;
}

}  // namespace app::tts
