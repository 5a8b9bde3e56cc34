#include "shell/webview/browser_profile.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/base/file_replace.hpp"
#include "lib/base/log.hpp"

namespace app::shell::webview {

void prepare_browser_profile(const std::filesystem::path& profile) {
  namespace fs = std::filesystem;
  using Json = nlohmann::json;
  const fs::path file = profile / "Default" / "Preferences";
  Json prefs = Json::object();
  std::error_code ec;
  if (fs::exists(file, ec)) {
    // The browser's own file stays well under this; anything larger is not one we should rewrite.
    auto text = lib::read_whole_file(file, 64 << 20);
    if (text) prefs = Json::parse(*text, nullptr, false);
    if (!text || !prefs.is_object()) {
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
  // No private window from the browser's key for it: the page's storage would not be there.
  if (!prefs.contains("incognito") || !prefs["incognito"].is_object()) prefs["incognito"] = Json::object();
  prefs["incognito"]["mode_availability"] = 1;

  fs::create_directories(file.parent_path(), ec);
  const std::string bytes = prefs.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto written = lib::replace_file(file, bytes); !written)
    lib::log_warn("web view preferences not written: " + written.error());
}

}  // namespace app::shell::webview
