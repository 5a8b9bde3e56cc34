/*
 * Turns text into audio samples by running each chunk through the models of a loaded voice. The
 * predicted duration, divided by the speed, fixes both the number of latent columns and the final
 * sample count. Noise of that latent size is refined step by step and then decoded to a waveform,
 * which is cut to the sample count. The engine is changed along the way, since styles are cached
 * in it on first use, so calls that share an engine must not overlap.
 */
#include "supertonic/pipeline.hpp"

#include <cmath>

#include "supertonic/checked.hpp"
#include "supertonic/noise.hpp"
#include "supertonic/text.hpp"

namespace app::supertonic {
namespace {

// Also sent to the model as total_step, so the loop and the model agree on the count.
constexpr int kDenoisingSteps = 8;
// The latent is allocated from model outputs and configuration numbers; refuse absurd sizes rather
// than exhaust memory (the real voice needs a few hundred thousand values a chunk).
constexpr std::uint64_t kMaxLatentValues = std::uint64_t(1) << 26;

// The casts lose nothing for styles from load_voice_style, which refuses dims beyond the signed
// 64-bit range.
std::vector<std::int64_t> shape_of(const std::array<std::uint64_t, 3>& dims) {
  return {std::int64_t(dims[0]), std::int64_t(dims[1]), std::int64_t(dims[2])};
}

// The values are copied because an Input owns its buffer, which leaves the cached style intact for
// later runs.
ort::Input style_input(const char* name, const StyleArray& style) {
  return ort::float_input(name, shape_of(style.dims), style.values);
}

// A mask of shape {1, 1, n} with every position switched on; a single chunk is run at a time, so
// there is no padding to hide.
ort::Input ones(const char* name, std::uint64_t n) {
  return ort::float_input(name, {1, 1, std::int64_t(n)}, std::vector<float>(n, 1.0f));
}

// Output samples per latent column and channels of the latent, both checked.
struct LatentGeometry {
  std::uint64_t samples_per_column;
  std::uint64_t channels;
};

// With a base chunk size of 512, a compress factor of 6 and a latent dim of 24, a column covers
// 3072 samples and has 144 channels. Zero is refused because synthesize divides by the samples per
// column.
std::expected<LatentGeometry, std::string> latent_geometry(const SupertonicEngine& engine) {
  auto s = checked_mul(engine.base_chunk_size, engine.chunk_compress_factor);
  auto c = checked_mul(engine.chunk_compress_factor, engine.latent_dim);
  if (!s || !c || *s == 0 || *c == 0)
    return std::unexpected(std::string("voice configuration gives no usable latent size"));
  return LatentGeometry{*s, *c};
}

struct ChunkInput {
  std::vector<std::int64_t> ids;
  // Borrowed from the engine's style cache, whose entry must outlive this struct.
  const VoiceStyle* style;
};

// The inputs the duration predictor and the text encoder share: ids, one style, the text mask.
std::vector<ort::Input> text_inputs(const ChunkInput& in, const char* style_name, const StyleArray& style) {
  return {ort::int_input("text_ids", {1, std::int64_t(in.ids.size())}, in.ids), style_input(style_name, style),
          ones("text_mask", in.ids.size())};
}

// Only the first value of the output is used, as seconds at normal speed.
std::expected<float, std::string> predict_duration(SupertonicEngine& engine, const ChunkInput& in) {
  auto out = ort::run(*engine.duration_predictor, "duration_predictor", text_inputs(in, "style_dp", in.style->style_dp),
                      {"duration"});
  if (!out) return std::unexpected(out.error());
  if ((*out)[0].values.empty()) return std::unexpected(std::string("duration output is empty"));
  return (*out)[0].values[0];
}

// Each step feeds the previous result back in as noisy_latent, while the text embedding, style and
// masks stay the same.
std::expected<std::vector<float>, std::string> denoise(SupertonicEngine& engine, const ChunkInput& in,
                                                       const ort::Output& text_emb, std::vector<float> latent,
                                                       std::uint64_t channels, std::uint64_t columns) {
  auto n = in.ids.size();
  // current_step runs from 0 to 7 while total_step stays at 8.
  for (int step = 0; step < kDenoisingSteps; ++step) {
    auto out = ort::run(*engine.vector_estimator, "vector_estimator",
                        {ort::float_input("noisy_latent", {1, std::int64_t(channels), std::int64_t(columns)},
                                          std::move(latent)),
                         ort::float_input("text_emb", text_emb.shape, text_emb.values),
                         style_input("style_ttl", in.style->style_ttl), ones("latent_mask", columns),
                         ones("text_mask", n), ort::float_input("current_step", {1}, {float(step)}),
                         ort::float_input("total_step", {1}, {float(kDenoisingSteps)})},
                        {"denoised_latent"});
    if (!out) return std::unexpected(out.error());
    // Refills the vector that was moved into the inputs above, so the next step has a latent to
    // send.
    latent = std::move((*out)[0].values);
  }
  return latent;
}

}  // namespace

std::size_t silence_samples(std::uint32_t sample_rate) {
  // At 44100 samples per second this gives 13230.
  return static_cast<std::size_t>(static_cast<float>(sample_rate) * 0.3f);
}

std::uint64_t output_length(float seconds, std::uint32_t sample_rate) {
  float samples = seconds * static_cast<float>(sample_rate);
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(samples > 0.0f)) return 0;
  // 2^64 as a float; anything at or beyond it saturates.
  if (samples >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<std::uint64_t>(samples);
}

// The pointer stays valid while other styles are added, because map nodes do not move; erasing the
// entry or destroying the engine ends it. A failed load is not cached, so the next call reads the
// file again.
std::expected<const VoiceStyle*, std::string> cached_style(SupertonicEngine& engine, std::string_view style) {
  if (auto it = engine.style_cache.find(style); it != engine.style_cache.end()) return &it->second;
  auto loaded = load_voice_style(engine.voice_dir / style);
  if (!loaded) return std::unexpected(loaded.error());
  auto [it, inserted] = engine.style_cache.emplace(std::string(style), std::move(*loaded));
  return &it->second;
}

std::expected<std::vector<float>, std::string> synthesize(SupertonicEngine& engine, std::string_view chunk,
                                                          std::string_view lang, std::string_view style,
                                                          float speed, std::uint64_t seed) {
  auto prepared = preprocess_text(chunk, lang);
  if (!prepared) return std::unexpected(prepared.error());
  auto voice = cached_style(engine, style);
  if (!voice) return std::unexpected(voice.error());
  ChunkInput in{text_to_ids(*prepared, engine.unicode_indexer), *voice};

  auto duration = predict_duration(engine, in);
  if (!duration) return std::unexpected(duration.error());
  // A speed of 2 halves the duration. A speed of zero gives infinity or NaN, which the next test
  // turns into an empty result rather than an error.
  float d = *duration / speed;
  if (!std::isfinite(d) || d <= 0.0f) return std::vector<float>{};

  auto encoded = ort::run(*engine.text_encoder, "text_encoder", text_inputs(in, "style_ttl", in.style->style_ttl),
                          {"text_emb"});
  if (!encoded) return std::unexpected(encoded.error());

  auto geometry = latent_geometry(engine);
  if (!geometry) return std::unexpected(geometry.error());
  std::uint64_t wav_len = output_length(d, engine.sample_rate);
  // Rounds up so the columns cover the whole duration: 10000 samples at 3072 per column give 3 + 1
  // = 4. Adding the remainder test after the division cannot overflow, even for a saturated
  // wav_len. At least one column is made, so the models do not get an empty latent.
  std::uint64_t columns = std::max<std::uint64_t>(
      1, wav_len / geometry->samples_per_column + (wav_len % geometry->samples_per_column != 0));
  // Checked before the noise is allocated; a saturated length also ends here.
  auto values = checked_mul(columns, geometry->channels);
  if (!values || *values > kMaxLatentValues)
    return std::unexpected("latent of " + std::to_string(columns) + " columns is too large to synthesize");

  // A local copy, because gaussian_noise advances the state it is given.
  std::uint64_t state = seed;
  auto latent = denoise(engine, in, (*encoded)[0], gaussian_noise(*values, state), geometry->channels, columns);
  if (!latent) return std::unexpected(latent.error());

  auto wav = ort::run(*engine.vocoder, "vocoder",
                      {ort::float_input("latent", {1, std::int64_t(geometry->channels), std::int64_t(columns)},
                                        std::move(*latent))},
                      {"wav_tts"});
  if (!wav) return std::unexpected(wav.error());
  std::vector<float> samples = std::move((*wav)[0].values);
  // Whole columns usually overshoot: four columns of 3072 make 12288 samples, cut here to 10000. A
  // shorter output is left as it is, without padding.
  if (samples.size() > wav_len) samples.resize(wav_len);
  return samples;
}

std::expected<std::vector<float>, std::string> synthesize_text(SupertonicEngine& engine, std::string_view text,
                                                               std::string_view lang, std::string_view style,
                                                               float speed) {
  // Korean and Japanese get the shorter limit; any other code, even an empty one, takes 300.
  std::size_t limit = (lang == "ko" || lang == "ja") ? 120 : 300;
  std::vector<float> samples;
  for (const std::string& chunk : chunk_text(text, limit)) {
    // The first failing chunk ends the call, and samples already made are dropped.
    auto part = synthesize(engine, chunk, lang, style, speed, noise_seed());
    if (!part) return std::unexpected(part.error());
    // An empty part is skipped before silence is added, so parts A, empty, B are joined by one
    // pause, and there is none at the start or end.
    if (part->empty()) continue;
    if (!samples.empty()) samples.insert(samples.end(), silence_samples(engine.sample_rate), 0.0f);
    samples.insert(samples.end(), part->begin(), part->end());
  }
  return samples;
}

}  // namespace app::supertonic
