#pragma once
// The main window: Chromium driven over its debugging pipe. Every request of every frame passes through
// browser-wide interception: the page's own files and the book are answered here, top-level navigations
// pass the navigation guard, new windows are closed (web addresses go to the system's opener). Command
// calls arrive through a binding and are accepted only from the page's top-level frame on its own origin.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/commands/dispatcher.hpp"
#include "lib/serve/epub_messages.hpp"
#include "shell/asset_table.hpp"
#include "shell/devtools.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_key.hpp"

namespace app::shell {

struct WebViewHooks {
  // Answers a request under http://epub.localhost/ (main thread).
  std::function<lib::EpubResponse(const lib::EpubRequest&)> serve_epub;
  // One command call of the page (main thread); answer exactly once through the responder.
  std::function<void(const std::string& name, lib::CommandPayload payload, lib::Responder respond)> on_call;
  // A web address that should open outside (a new window of the page).
  std::function<void(const std::string& url)> open_external;
  // The window is gone or the browser ended (main thread); the argument is the exit code to end with.
  std::function<void(int)> on_closed;
};

struct WebViewOptions {
  std::filesystem::path browser;
  std::filesystem::path profile;
  std::string window_class = "vortaviewer";
  std::vector<std::string> extra_args;
  bool nofocus = false;
  // The page's size in logical pixels.
  double width = 800;
  double height = 600;
};

// Bodies above this size are refused rather than risk the pipe's message limit.
inline constexpr std::size_t kMaxFulfilledBody = 64u * 1024 * 1024;

class WebView {
 public:
  WebView(MainLoop& loop, const AssetTable& assets, WebViewHooks hooks);
  ~WebView();

  // Starts the browser, turns interception on, and only then shows the page.
  std::expected<void, std::string> start(const WebViewOptions& options);
  void shutdown();

  // Sends an event to the page's main frame (any thread); dropped while no page is shown.
  void emit(std::string_view event, const nlohmann::json& payload);

  // Sizes the window so that the page gets this many logical pixels.
  std::expected<void, std::string> set_inner_size(double width, double height);
  std::expected<void, std::string> set_fullscreen(bool on);
  std::expected<bool, std::string> is_fullscreen();
  std::expected<void, std::string> set_theme(const std::optional<std::string>& theme);
  std::optional<std::string> theme() const;
  void focus();
  pid_t browser_pid() const { return pid_; }

 private:
  void handle_event(const std::string& method, const nlohmann::json& params, const std::string& session);
  void handle_request(const nlohmann::json& params, const std::string& session);
  void handle_binding(const nlohmann::json& params);
  void handle_new_target(const nlohmann::json& info);
  void release_new_window(const std::string& target_id, const std::string& url);
  void fulfill(const std::string& session, const std::string& request_id, const lib::EpubResponse& response);
  void fail_request(const std::string& session, const std::string& request_id, const std::string& reason);
  void answer(std::int64_t context, const std::string& key, std::int64_t call_id, const lib::CommandReply& reply);
  void evaluate(std::int64_t context, std::string expression);
  std::expected<int, std::string> window_id();

  MainLoop& loop_;
  const AssetTable& assets_;
  WebViewHooks hooks_;
  std::unique_ptr<DevToolsClient> client_;
  pid_t pid_ = -1;
  std::string page_target_;
  std::string page_session_;
  PageKey page_key_;
  // The window shows a web page of the page-origin list rather than the program's own page.
  bool main_foreign_ = false;
  std::set<std::string> new_windows_;
  std::optional<std::string> theme_;
  std::atomic<bool> closed_{false};
};

}  // namespace app::shell
