#pragma once
// Installing a voice (verified downloads into `.tmp-<dir>`, then swapped into place) and removing one.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/app_handle.hpp"
#include "tts/catalogue.hpp"
#include "tts/download.hpp"

namespace app::tts {

inline constexpr std::string_view kVoiceProgressEvent = "tts-voice-progress";
inline constexpr std::uint64_t kProgressStep = 524288;

// Emits "download" progress at most once per `kProgressStep` bytes, and whenever the count is the total.
class ProgressEmitter {
 public:
  ProgressEmitter(lib::AppHandle& app, std::string id, std::uint64_t total)
      : app_(app), id_(std::move(id)), total_(total) {}
  void report(std::uint64_t received);

 private:
  lib::AppHandle& app_;
  std::string id_;
  std::uint64_t total_;
  std::uint64_t last_ = 0;
};

// The `VoiceProgress` payload.
nlohmann::json voice_progress(std::string_view id, std::string_view phase, std::uint64_t received,
                              std::uint64_t total);

std::expected<void, std::string> install_voice(lib::AppHandle& app, std::span<const VoiceSpec> catalogue,
                                               std::string_view id, const Downloader& download);

std::expected<void, std::string> remove_voice(lib::AppHandle& app, std::span<const VoiceSpec> catalogue,
                                              std::string_view id);

// Drops the cached engine when it belongs to `dir`.
std::expected<void, std::string> drop_cached_engine(lib::AppHandle& app, std::string_view dir);

}  // namespace app::tts
