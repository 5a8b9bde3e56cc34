#include "tts/commands.hpp"

#include "tts/install.hpp"
#include "tts/synthesis.hpp"

namespace app::tts {
namespace {

const std::vector<VoiceSpec>& catalogue() {
  static const std::vector<VoiceSpec> voices = builtin_catalogue();
  return voices;
}

}  // namespace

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
