/*
 * Gives the page its named entry points to read-aloud and forwards each call to the function that
 * does the work. Each body passes in the same shared catalogue, so an id from the voice list means
 * the same voice when it is installed, removed or spoken.
 */
#include "tts/commands.hpp"

#include "tts/install.hpp"
#include "tts/synthesis.hpp"

namespace app::tts {
namespace {

// Built on the first call; initialising a function-local static is thread-safe, so commands on
// different threads may arrive here together. The reference stays good afterwards.
const std::vector<VoiceSpec>& catalogue() {
  static const std::vector<VoiceSpec> voices = builtin_catalogue();
  return voices;
}

}  // namespace

void add_read_aloud_commands(lib::CommandTable& table) {
  using enum lib::CommandThread;
  using lib::Args, lib::Number, lib::Text;
  table.add<Main>("tts_list_voices", tts_list_voices);
  table.add<Pool>("tts_install_voice", Args{Text{"id"}}, tts_install_voice);
  table.add<Pool>("tts_remove_voice", Args{Text{"id"}}, tts_remove_voice);
  // Names follow the parameter order of `tts_synthesize` after the handle. Three of them are text,
  // so a swapped pair would still compile.
  table.add<Pool>("tts_synthesize", Args{Text{"id"}, Text{"text"}, Number{"speed"}, Text{"lang"}}, tts_synthesize);
}

std::expected<nlohmann::ordered_json, std::string> tts_list_voices(lib::AppHandle& app) {
  return list_voices(app, catalogue());
}

std::expected<void, std::string> tts_install_voice(lib::AppHandle& app, const std::string& id) {
  return install_voice(app, catalogue(), id, http_downloader());
}

std::expected<void, std::string> tts_remove_voice(lib::AppHandle& app, const std::string& id) {
  return remove_voice(app, catalogue(), id);
}

std::expected<std::vector<std::uint8_t>, std::string> tts_synthesize(lib::AppHandle& app, const std::string& id,
                                                                     const std::string& text, float speed,
                                                                     const std::string& lang) {
  return synthesize_blocking(app, catalogue(), id, text, speed, lang);
}

}  // namespace app::tts
