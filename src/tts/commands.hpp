#pragma once
// The four read-aloud commands. Each body takes the application handle first, then the named arguments
// in the order the page's arguments are taken. Failures are the texts the page shows; the synthesis and
// install bodies block, so they are registered to run on the pool for blocking work, the voice list inline.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/app_handle.hpp"
#include "lib/commands/command_table.hpp"

namespace app::tts {

// Registers the four commands below.
void add_read_aloud_commands(lib::CommandTable& table);

// The list of `VoiceInfo` objects (keys in field order); sweeps leftovers of interrupted installations.
std::expected<nlohmann::ordered_json, std::string> tts_list_voices(lib::AppHandle& app);

// Downloads, verifies and installs a voice, emitting `tts-voice-progress`; answers null on success.
std::expected<void, std::string> tts_install_voice(lib::AppHandle& app, const std::string& id);

// Deletes an installed voice (succeeds when it is not installed); answers null on success.
std::expected<void, std::string> tts_remove_voice(lib::AppHandle& app, const std::string& id);

// Speaks `text` with the voice and answers the bytes of a 16-bit PCM mono WAV file.
std::expected<std::vector<std::uint8_t>, std::string> tts_synthesize(lib::AppHandle& app, const std::string& id,
                                                                     const std::string& text, float speed,
                                                                     const std::string& lang);

}  // namespace app::tts
