#pragma once
// A strict reader for the voice's JSON files. Every record key must appear exactly once, a record may
// also be a two-element array, unsigned integers must be whole and in range, and only white space may
// follow the value. Failures name what went wrong and end with the line and column.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app::supertonic {

struct RawAe {
  std::uint32_t sample_rate = 0;
  std::uint64_t base_chunk_size = 0;
};

struct RawTtl {
  std::uint64_t chunk_compress_factor = 0;
  std::uint64_t latent_dim = 0;
};

struct RawConfig {
  RawAe ae;
  RawTtl ttl;
};

struct RawStyleComponent {
  std::vector<float> data;  // flattened in order: outer arrays first
  std::vector<std::uint64_t> dims;
};

struct RawStyle {
  RawStyleComponent style_ttl;
  RawStyleComponent style_dp;
};

std::expected<RawConfig, std::string> parse_config(std::string_view text);
std::expected<RawStyle, std::string> parse_style(std::string_view text);
std::expected<std::vector<std::int64_t>, std::string> parse_indexer(std::string_view text);

// Reads a file and parses it; failures are the file's full path, ": " and the reason.
template <class T>
using Parser = std::expected<T, std::string> (*)(std::string_view);
std::expected<std::string, std::string> read_json_file(const std::filesystem::path& path);

template <class T>
std::expected<T, std::string> load_json_file(const std::filesystem::path& path, Parser<T> parse) {
  auto text = read_json_file(path);
  if (!text) return std::unexpected(text.error());
  auto value = parse(*text);
  if (!value) return std::unexpected(path.string() + ": " + value.error());
  return value;
}

}  // namespace app::supertonic
