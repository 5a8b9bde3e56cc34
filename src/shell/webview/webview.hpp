#pragma once
// The main window: Chromium driven over its debugging pipe, in four parts over the one DevTools client:
// start-up and the browser's events (here), request routing (request_router), the script bridge
// (script_bridge) and the window itself (browser_window).

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/asset_table.hpp"
#include "shell/webview/browser_window.hpp"
#include "shell/webview/devtools.hpp"
#include "shell/platform/main_loop.hpp"
#include "shell/webview/page_session.hpp"
#include "shell/webview/request_router.hpp"
#include "shell/webview/script_bridge.hpp"
#include "shell/platform/x11_window_guard.hpp"

namespace app::shell::webview {

struct WebViewOptions {
  std::filesystem::path browser;
  std::filesystem::path profile;
  // Where the browser's own output goes (the terminal keeps the program's lines); nowhere when empty.
  std::filesystem::path output;
  std::string window_class = "vortaviewer";
  std::string title = "vortaviewer";  // the window's title, whatever its page is
  std::vector<std::string> extra_args;
  bool nofocus = false;
  // The page's size in logical pixels.
  double width = 800;
  double height = 600;
};

class WebView {
 public:
  WebView(platform::MainLoop& loop, const AssetTable& assets, WebViewHooks hooks);
  ~WebView();

  // Starts the browser, turns interception on, and only then shows the page.
  std::expected<void, std::string> start(const WebViewOptions& options);
  // Asks the browser to close and waits for it (bounded) before anything is killed, so that what the page
  // stored is on disk; then removes what the browser leaves behind.
  void shutdown();

  // Sends an event to the page's main frame (any thread); dropped while no page is shown.
  void emit(std::string_view event, const nlohmann::json& payload) { bridge_.emit(event, payload); }

  // Sizes the window so that the page gets this many logical pixels (while the program starts).
  std::expected<void, std::string> set_inner_size(double width, double height) {
    return window_.set_inner_size(width, height);
  }
  std::expected<void, std::string> set_fullscreen(bool on) { return window_.set_fullscreen(on); }
  std::expected<bool, std::string> is_fullscreen() { return window_.is_fullscreen(); }
  std::expected<void, std::string> set_theme(const std::optional<std::string>& theme) {
    return window_.set_theme(theme);
  }
  std::optional<std::string> theme() const { return window_.theme(); }
  void focus() { window_.focus(); }
  pid_t browser_pid() const { return pid_; }

 private:
  void handle_event(const std::string& method, const nlohmann::json& params, const std::string& session);
  void main_context_created(const nlohmann::json& context);

  platform::MainLoop& loop_;
  WebViewHooks hooks_;
  std::unique_ptr<DevToolsClient> client_;
  PageSession page_;
  RequestRouter router_;
  ScriptBridge bridge_;
  BrowserWindow window_;
  std::unique_ptr<platform::X11WindowGuard> window_guard_;
  pid_t pid_ = -1;
  std::filesystem::path profile_;
  std::filesystem::path temp_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> ending_{false};
};

}  // namespace app::shell::webview
