#pragma once
// A loaded voice: its configuration numbers, character table and four inference sessions, plus the
// styles read so far. Owned by the voice cache and used only under its lock.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "supertonic/ort.hpp"
#include "supertonic/strict_json.hpp"

namespace app::supertonic {

// A three-dimensional float array in row-major order.
struct StyleArray {
  std::array<std::uint64_t, 3> dims{};
  std::vector<float> values;
};

struct VoiceStyle {
  StyleArray style_ttl;
  StyleArray style_dp;
};

struct SupertonicEngine {
  std::filesystem::path voice_dir;
  std::vector<std::int64_t> unicode_indexer;
  ort::Session duration_predictor;
  ort::Session text_encoder;
  ort::Session vector_estimator;
  ort::Session vocoder;
  std::map<std::string, VoiceStyle, std::less<>> style_cache;
  std::uint64_t base_chunk_size = 0;
  std::uint64_t chunk_compress_factor = 0;
  std::uint64_t latent_dim = 0;
  std::uint32_t sample_rate = 0;
};

// Reads tts.json and unicode_indexer.json and loads the four models of a voice folder.
std::expected<SupertonicEngine, std::string> load_voice_engine(const std::filesystem::path& folder);

// Checks a style component's dims (rank 3, product equal to the number of values).
std::expected<StyleArray, std::string> style_array(const RawStyleComponent& component);

// Reads and checks a style file.
std::expected<VoiceStyle, std::string> load_voice_style(const std::filesystem::path& path);

}  // namespace app::supertonic
