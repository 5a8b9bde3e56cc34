#pragma once
// Text to samples with a loaded voice: the text is cut into chunks and each chunk runs through the
// duration predictor, the text encoder, eight denoising steps of the vector estimator and the vocoder.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "supertonic/engine.hpp"

namespace app::supertonic {

// Samples at the engine's sample rate, chunks joined by 0.3 s of silence.
std::expected<std::vector<float>, std::string> synthesize_text(SupertonicEngine& engine, std::string_view text,
                                                               std::string_view lang, std::string_view style,
                                                               float speed);

// One chunk's samples (none when the predicted duration is not a positive number). `seed` starts the
// initial latent's noise.
std::expected<std::vector<float>, std::string> synthesize(SupertonicEngine& engine, std::string_view chunk,
                                                          std::string_view lang, std::string_view style,
                                                          float speed, std::uint64_t seed);

// The silence between two chunks: 0.3 s, in single precision, truncated.
std::size_t silence_samples(std::uint32_t sample_rate);

// Samples to keep for a duration of `seconds`, truncated; saturates at the largest count.
std::uint64_t output_length(float seconds, std::uint32_t sample_rate);

// The voice style named `style`, read from the voice folder on first use and cached in the engine.
std::expected<const VoiceStyle*, std::string> cached_style(SupertonicEngine& engine, std::string_view style);

}  // namespace app::supertonic
