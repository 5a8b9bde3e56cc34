#pragma once
// The synthesis command's body: find the voice, load or reuse its engine under `TtsCache`, speak, encode.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "tts/catalogue.hpp"

namespace app::tts {

// Not finite -> 1.0; otherwise clamped to [0.5, 2.0].
float clamp_speed(float speed);

// "ko" for tags beginning with ko in any case, "en" for everything else.
std::string_view pick_lang(std::string_view lang);

// Holds `TtsCache` for the whole call, so syntheses run one at a time.
std::expected<std::vector<std::uint8_t>, std::string> synthesize_blocking(lib::AppHandle& app,
                                                                          std::span<const VoiceSpec> catalogue,
                                                                          std::string_view id, std::string_view text,
                                                                          float speed, std::string_view lang);

}  // namespace app::tts
