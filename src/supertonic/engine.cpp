/*
 * Turns a voice folder and its style files into checked values in memory. The two JSON files are
 * parsed before any model is opened, the four sessions are then created one after another, and the
 * first failure ends the work and comes back as text. Style files go through one shape check per
 * component, so code that builds tensors from a VoiceStyle need not test its dims again.
 */
#include "supertonic/engine.hpp"

#include <limits>

#include "supertonic/checked.hpp"

namespace app::supertonic {
namespace {

std::string dims_text(const std::vector<std::uint64_t>& dims) {
  std::string text = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(dims[i]);
  }
  return text + "]";
}

}  // namespace

std::expected<SupertonicEngine, std::string> load_voice_engine(const std::filesystem::path& folder) {
  auto config = load_json_file<RawConfig>(folder / "tts.json", parse_config);
  if (!config) return std::unexpected(config.error());
  auto indexer = load_json_file<std::vector<std::int64_t>>(folder / "unicode_indexer.json", parse_indexer);
  if (!indexer) return std::unexpected(indexer.error());

  SupertonicEngine engine;
  engine.voice_dir = folder;
  engine.unicode_indexer = std::move(*indexer);
  // In this order; an early return releases the sessions made so far.
  std::pair<ort::Session*, const char*> models[] = {
      {&engine.duration_predictor, "duration_predictor.onnx"},
      {&engine.text_encoder, "text_encoder.onnx"},
      {&engine.vector_estimator, "vector_estimator.onnx"},
      {&engine.vocoder, "vocoder.onnx"}};
  for (auto& [session, file] : models) {
    auto loaded = ort::load_session(folder, file);
    if (!loaded) return std::unexpected(loaded.error());
    *session = std::move(*loaded);
  }
  // Zero or overflowing sizes are not refused here; latent_geometry checks their products for each
  // chunk.
  engine.base_chunk_size = config->ae.base_chunk_size;
  engine.sample_rate = config->ae.sample_rate;
  engine.chunk_compress_factor = config->ttl.chunk_compress_factor;
  engine.latent_dim = config->ttl.latent_dim;
  return engine;
}

std::expected<StyleArray, std::string> style_array(const RawStyleComponent& component) {
  const auto& dims = component.dims;
  if (dims.size() != 3) return std::unexpected("voice style dims must be rank 3, got " + dims_text(dims));
  // For example, dims [1, 50, 256] need exactly 12800 values.
  auto expected = checked_product({dims[0], dims[1], dims[2]});
  constexpr auto kMaxDim = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  // A zero dim makes the product 0 however large the others are, so each dim is also held to the
  // signed 64-bit range that tensor shapes use.
  bool dims_fit = dims[0] <= kMaxDim && dims[1] <= kMaxDim && dims[2] <= kMaxDim;
  if (!expected || !dims_fit || *expected != component.data.size())
    return std::unexpected("voice style data length " + std::to_string(component.data.size()) +
                           " does not match dims " + dims_text(dims));
  return StyleArray{{dims[0], dims[1], dims[2]}, component.data};
}

std::expected<VoiceStyle, std::string> load_voice_style(const std::filesystem::path& path) {
  auto raw = load_json_file<RawStyle>(path, parse_style);
  if (!raw) return std::unexpected(raw.error());
  // Both components must pass; when both are bad, only the style_ttl error is reported.
  auto ttl = style_array(raw->style_ttl);
  if (!ttl) return std::unexpected(ttl.error());
  auto dp = style_array(raw->style_dp);
  if (!dp) return std::unexpected(dp.error());
  return VoiceStyle{std::move(*ttl), std::move(*dp)};
}

}  // namespace app::supertonic
