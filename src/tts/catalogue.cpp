/*
 * Describes the voices that can be installed and reports how they stand on disk. The built-in
 * table becomes a catalogue of download addresses, digests and sizes, which the other functions
 * take as a parameter. list_voices brings the parts together: it finds the voices folder, clears
 * abandoned leftovers while holding the install claims, then turns each catalogue entry into JSON.
 */
#include "tts/catalogue.hpp"

#include <optional>
#include <system_error>

#include "tts/state.hpp"

namespace app::tts {
namespace fs = std::filesystem;
namespace {

// The path is appended directly to the host, so it starts with a slash and the host must not end
// with one. The name is what the file is called inside the voice's folder.
struct FileRow {
  const char* name;
  const char* path;
  const char* sha256;
  std::uint64_t size;
};

constexpr FileRow kSupertonicFiles[] = {
    {"duration_predictor.onnx", "/Supertone/supertonic-3/resolve/main/onnx/duration_predictor.onnx",
     "c3eb91414d5ff8a7a239b7fe9e34e7e2bf8a8140d8375ffb14718b1c639325db", 3700147},
    {"text_encoder.onnx", "/Supertone/supertonic-3/resolve/main/onnx/text_encoder.onnx",
     "c7befd5ea8c3119769e8a6c1486c4edc6a3bc8365c67621c881bbb774b9902ff", 36416150},
    {"vector_estimator.onnx", "/Supertone/supertonic-3/resolve/main/onnx/vector_estimator.onnx",
     "883ac868ea0275ef0e991524dc64f16b3c0376efd7c320af6b53f5b780d7c61c", 256534781},
    {"vocoder.onnx", "/Supertone/supertonic-3/resolve/main/onnx/vocoder.onnx",
     "085de76dd8e8d5836d6ca66826601f615939218f90e519f70ee8a36ed2a4c4ba", 101424195},
    {"tts.json", "/Supertone/supertonic-3/resolve/main/onnx/tts.json",
     "42078d3aef1cd43ab43021f3c54f47d2d75ceb4e75f627f118890128b06a0d09", 8253},
    {"unicode_indexer.json", "/Supertone/supertonic-3/resolve/main/onnx/unicode_indexer.json",
     "9bf7346e43883a81f8645c81224f786d43c5b57f3641f6e7671a7d6c493cb24f", 277676},
    {"F1.json", "/Supertone/supertonic-3/resolve/main/voice_styles/F1.json",
     "bbdec6ee00231c2c742ad05483df5334cab3b52fda3ba38e6a07059c4563dbc2", 292046},
};

// The remainder after a leftover prefix, or nothing when the name is not a leftover.
std::optional<std::string_view> leftover_remainder(std::string_view name) {
  for (std::string_view prefix : {std::string_view(".tmp-"), std::string_view(".dl-")})
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  return std::nullopt;
}

}  // namespace

std::vector<VoiceSpec> builtin_catalogue(std::string_view host_url) {
  VoiceSpec voice{"supertonic3", "Supertonic 3 (F1)", {"ko-KR", "en-US"}, "supertonic-3", "F1.json", {}, "OpenRAIL-M"};
  for (const FileRow& row : kSupertonicFiles)
    voice.files.push_back({row.name, std::string(host_url) + row.path, row.sha256, row.size});
  return {std::move(voice)};
}

// The pointer refers into the caller's catalogue and is valid only as long as that storage is.
std::expected<const VoiceSpec*, std::string> find_voice(std::span<const VoiceSpec> catalogue, std::string_view id) {
  for (const VoiceSpec& voice : catalogue)
    if (voice.id == id) return &voice;
  return std::unexpected("unknown voice id: " + std::string(id));
}

std::expected<fs::path, std::string> voices_dir(lib::AppHandle& app) {
  auto roaming = app.roaming_data_dir();
  if (!roaming) return std::unexpected(roaming.error());
  return *roaming / "voices";
}

// Judges by presence alone: sizes and digests are not compared here. A file that cannot be
// examined counts as absent instead of throwing, and a voice that lists no files counts as
// installed.
bool voice_installed(const VoiceSpec& voice, const fs::path& voice_dir) {
  for (const VoiceFile& file : voice.files) {
    std::error_code ec;
    if (!fs::is_regular_file(voice_dir / file.name, ec)) return false;
  }
  return true;
}

std::uint64_t dir_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The status of the entry itself is taken, so a symbolic link is neither followed nor counted;
    // links cannot lead the recursion in circles or out of the folder. An entry that cannot be
    // examined is left out of the total.
    auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      total += dir_size(it->path());
    } else if (fs::is_regular_file(status)) {
      auto size = it->file_size(ec);
      if (!ec) total += size;
    }
  }
  return total;
}

std::uint64_t total_size(const VoiceSpec& voice) {
  std::uint64_t total = 0;
  for (const VoiceFile& file : voice.files) total += file.size;
  return total;
}

// The JSON keeps its keys in the order assigned here. sizeBytes is the sum from the catalogue,
// while diskBytes is measured and includes extra files; it stays 0 until every listed file is
// present.
nlohmann::ordered_json voice_info(const VoiceSpec& voice, const fs::path& voices) {
  fs::path folder = voices / voice.dir;
  bool installed = voice_installed(voice, folder);
  nlohmann::ordered_json info;
  info["id"] = voice.id;
  info["name"] = voice.name;
  info["langs"] = voice.langs;
  info["sizeBytes"] = total_size(voice);
  info["license"] = voice.license;
  info["installed"] = installed;
  info["diskBytes"] = installed ? dir_size(folder) : 0;
  return info;
}

void sweep_leftovers(const fs::path& voices, const std::set<std::string, std::less<>>& claimed) {
  std::error_code ec;
  fs::directory_iterator it(voices, ec);
  if (ec) return;
  // Paths are collected first and removed after the walk, because it is unspecified whether an
  // iterator notices entries deleted under it.
  std::vector<fs::path> doomed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    auto remainder = leftover_remainder(name);
    // The claims hold names without the prefix: .tmp-x and .dl-x both stay while x is claimed.
    if (remainder && !claimed.contains(*remainder)) doomed.push_back(it->path());
  }
  // remove_all deletes a symbolic link itself, never what it points to.
  for (const fs::path& path : doomed) {
    // A leftover that cannot be removed is passed over, and the next sweep finds it again.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

std::expected<nlohmann::ordered_json, std::string> list_voices(lib::AppHandle& app,
                                                               std::span<const VoiceSpec> catalogue) {
  auto voices = voices_dir(app);
  if (!voices) return std::unexpected(voices.error());
  {
    // The claims stay locked through the sweep, so none can be added between the check and the
    // removal. The block ends before the folders are measured.
    auto claims = app.states().get<InstallLocks>().lock();
    if (!claims) return std::unexpected(claims.error());
    sweep_leftovers(*voices, **claims);
  }
  // Starting from an explicit array makes an empty catalogue come out as [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const VoiceSpec& voice : catalogue) list.push_back(voice_info(voice, *voices));
  return list;
}

}  // namespace app::tts
