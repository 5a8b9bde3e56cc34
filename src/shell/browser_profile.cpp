/*
 * Edits the preferences file in the browser's profile before a start: stored zoom levels go, the
 * page languages are set, and other settings stay. Chromium reads this file as it starts and
 * writes it back while running, so the edit must happen while no browser uses the profile.
 */
#include "shell/browser_profile.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/log.hpp"

namespace app::shell {

void prepare_browser_profile(const std::filesystem::path& profile) {
  namespace fs = std::filesystem;
  using Json = nlohmann::json;
  const fs::path file = profile / "Default" / "Preferences";
  Json prefs = Json::object();
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    // The last argument turns exceptions off: broken JSON yields a discarded value, which is no
    // object and so ends in the return below.
    prefs = Json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr, false);
    if (!prefs.is_object()) {
      lib::log_warn("web view preferences unreadable, left as they are: " + file.string());
      return;
    }
  }
  if (prefs.contains("partition") && prefs["partition"].is_object()) {
    prefs["partition"].erase("per_host_zoom_levels");
    prefs["partition"].erase("default_zoom_level");
  }
  if (!prefs.contains("intl") || !prefs["intl"].is_object()) prefs["intl"] = Json::object();
  prefs["intl"]["accept_languages"] = kPageLanguages;
  prefs["intl"]["selected_languages"] = kPageLanguages;

  fs::create_directories(file.parent_path(), ec);
  const fs::path part = file.string() + ".part";
  {
    // The inner block closes the stream, writing out its buffer, before the rename.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << prefs.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!out) {
      lib::log_warn("web view preferences not written: " + part.string());
      return;
    }
  }
  fs::rename(part, file, ec);
  if (ec) lib::log_warn("web view preferences not replaced: " + ec.message());
}

}  // namespace app::shell
