#pragma once
// What the parts of the web view (start-up, request routing, the script bridge, the window) share: the
// one DevTools client, the page's target and its session, and the program's hooks.

#include <chrono>
#include <functional>
#include <string>

#include "lib/commands/dispatcher.hpp"
#include "lib/serve/epub_messages.hpp"
#include "shell/webview/devtools.hpp"

namespace app::shell::webview {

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

// The time limit of each start-up call. A browser starting on a busy machine (an update running, a big
// build) can take far longer than the ordinary limit to make its window and the page's renderer, and
// giving up then would leave the reader with no window at all. A browser that ends or closes its pipe
// still fails start-up at once (the pipe's end fails every call); the limit only ends a start on a
// browser that lives but answers nothing.
inline constexpr std::chrono::milliseconds kStartUpBound = std::chrono::minutes(3);

// Set by start-up; the client is there from the browser's start until shutdown.
struct PageSession {
  DevToolsClient* client = nullptr;
  std::string target;   // the window's page target, which is also its main frame's id
  std::string session;  // the flat session attached to it
};

}  // namespace app::shell::webview
