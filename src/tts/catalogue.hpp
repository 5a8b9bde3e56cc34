#pragma once
// The voices the program can install, the voices folder they live in, and the voice list the page shows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/app_handle.hpp"

namespace app::tts {

struct VoiceFile {
  std::string name;    // file name inside the voice folder
  std::string url;     // where it is downloaded from
  std::string sha256;  // 64 lowercase hexadecimal digits
  std::uint64_t size;  // bytes; the progress total and the largest body accepted
};

struct VoiceSpec {
  std::string id;
  std::string name;
  std::vector<std::string> langs;
  std::string dir;    // folder under the voices folder; also the key of installs and the engine cache
  std::string style;  // the style file synthesis uses
  std::vector<VoiceFile> files;
  std::string license;
};

// The public hub that publishes the voice; the voice is fetched from it on demand.
inline constexpr std::string_view kModelHostUrl = "https://huggingface.co";

// The built-in catalogue with its files under `host_url` (scheme and host, no trailing slash).
std::vector<VoiceSpec> builtin_catalogue(std::string_view host_url = kModelHostUrl);

// The entry whose id equals `id` byte for byte.
std::expected<const VoiceSpec*, std::string> find_voice(std::span<const VoiceSpec> catalogue, std::string_view id);

// `voices` in the roaming data folder; creates nothing.
std::expected<std::filesystem::path, std::string> voices_dir(lib::AppHandle& app);

// Every voice file is a regular file in `voice_dir`.
bool voice_installed(const VoiceSpec& voice, const std::filesystem::path& voice_dir);

// Bytes below `folder`, counting symbolic links as themselves and never following them.
std::uint64_t dir_size(const std::filesystem::path& folder);

std::uint64_t total_size(const VoiceSpec& voice);

// The `VoiceInfo` record of a voice (keys in field order).
nlohmann::ordered_json voice_info(const VoiceSpec& voice, const std::filesystem::path& voices);

// Deletes `.tmp-` and `.dl-` entries of `voices` whose remainder is not in `claimed`.
void sweep_leftovers(const std::filesystem::path& voices, const std::set<std::string, std::less<>>& claimed);

// Sweeps leftovers under `InstallLocks`, then lists the catalogue's voices.
std::expected<nlohmann::ordered_json, std::string> list_voices(lib::AppHandle& app,
                                                               std::span<const VoiceSpec> catalogue);

}  // namespace app::tts
