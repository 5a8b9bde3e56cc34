#pragma once
// 16-bit PCM mono WAV output.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace app::tts {

// A 44-byte header and one little-endian 16-bit sample per value (clamped to [-1, 1], scaled by 32767
// and truncated; NaN is silence). Refuses audio whose size would not fit the header's 32-bit fields.
std::expected<std::vector<std::uint8_t>, std::string> encode_wav(std::span<const float> samples,
                                                                 std::uint32_t sample_rate);

std::int16_t pcm16(float sample);

}  // namespace app::tts
