#pragma once
// The page's command calls and the answers and events that go back. Calls arrive through a binding and
// are accepted only from the page's top-level frame on its own origin, with this load's key.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/commands/dispatcher.hpp"
#include "shell/platform/main_loop.hpp"
#include "shell/webview/page_key.hpp"
#include "shell/webview/page_session.hpp"

namespace app::shell::webview {

class ScriptBridge {
 public:
  ScriptBridge(platform::MainLoop& loop, const WebViewHooks& hooks, const PageSession& page)
      : loop_(loop), hooks_(hooks), page_(page) {}

  // Runtime.bindingCalled on the page's session (main thread).
  void handle_binding(const nlohmann::json& params);
  // The main frame's default context: created (`own` when it is the program's page), or gone.
  void main_context_created(std::int64_t context, bool own);
  void context_gone(std::int64_t context) { page_key_.page_gone(context); }
  // Sends an event to the page's main frame (any thread); dropped while no page is shown.
  void emit(std::string_view event, const nlohmann::json& payload);

 private:
  // An accepted call. `blob` names the argument whose text the page holds as a Blob of `blob_size` bytes
  // (large arguments).
  struct Call {
    std::int64_t context;
    std::string key;
    std::int64_t id;
    std::string name;
    lib::CommandPayload payload;
    std::string blob;
    std::size_t blob_size = 0;
  };
  // Runs queued calls in the page's order; a call whose argument is still being read holds back the
  // ones after it (a later small save must not land before an earlier large one).
  void run_calls();
  void dispatch(Call call);
  void answer(std::int64_t context, const std::string& key, std::int64_t call_id, const lib::CommandReply& reply);
  void evaluate(std::int64_t context, std::string expression);

  platform::MainLoop& loop_;
  const WebViewHooks& hooks_;
  const PageSession& page_;
  PageKey page_key_;
  std::deque<Call> calls_;
  bool reading_ = false;
};

}  // namespace app::shell::webview
