#pragma once
// Every request of every frame, paused by browser-wide interception: the page's own files and the book
// are answered here, top-level navigations pass the navigation guard, other names under localhost fail,
// and new windows are closed (web addresses go to the system's opener).

#include <cstddef>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/serve/epub_messages.hpp"
#include "shell/asset_table.hpp"
#include "shell/platform/main_loop.hpp"
#include "shell/webview/page_session.hpp"

namespace app::shell::webview {

// Bodies above this size are refused rather than risk the pipe's message limit.
inline constexpr std::size_t kMaxFulfilledBody = 64u * 1024 * 1024;

class RequestRouter {
 public:
  RequestRouter(platform::MainLoop& loop, const AssetTable& assets, const WebViewHooks& hooks, const PageSession& page)
      : loop_(loop), assets_(assets), hooks_(hooks), page_(page) {}

  // Fetch.requestPaused, on the session it came from.
  void handle_request(const nlohmann::json& params, const std::string& session);
  // Target.targetCreated and Target.targetInfoChanged.
  void handle_new_target(const nlohmann::json& info);
  void handle_target_changed(const nlohmann::json& info);
  // Whether the window shows a web page of the page-origin list rather than the program's own page.
  void set_main_foreign(bool foreign) { main_foreign_ = foreign; }

 private:
  void release_new_window(const std::string& target_id, const std::string& url);
  void fulfill(const std::string& session, const std::string& request_id, const lib::EpubResponse& response);
  void fail_request(const std::string& session, const std::string& request_id, const std::string& reason);

  platform::MainLoop& loop_;
  const AssetTable& assets_;
  const WebViewHooks& hooks_;
  const PageSession& page_;
  bool main_foreign_ = false;
  std::set<std::string> new_windows_;
};

}  // namespace app::shell::webview
