#pragma once
// The page's command calls and the answers and events that go back. Calls arrive through a binding and
// are accepted only from the page's top-level frame on its own origin, with this load's key.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/commands/dispatcher.hpp"
#include "shell/page_key.hpp"
#include "shell/page_session.hpp"

namespace app::shell {

class ScriptBridge {
 public:
  ScriptBridge(const WebViewHooks& hooks, const PageSession& page) : hooks_(hooks), page_(page) {}

  // Runtime.bindingCalled on the page's session.
  void handle_binding(const nlohmann::json& params);
  // The main frame's default context: created (`own` when it is the program's page), or gone.
  void main_context_created(std::int64_t context, bool own);
  void context_gone(std::int64_t context) { page_key_.page_gone(context); }
  // Sends an event to the page's main frame (any thread); dropped while no page is shown.
  void emit(std::string_view event, const nlohmann::json& payload);

 private:
  void answer(std::int64_t context, const std::string& key, std::int64_t call_id, const lib::CommandReply& reply);
  void evaluate(std::int64_t context, std::string expression);

  const WebViewHooks& hooks_;
  const PageSession& page_;
  PageKey page_key_;
};

}  // namespace app::shell
