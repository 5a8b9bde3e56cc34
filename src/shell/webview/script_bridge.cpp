/*
 * Takes the page's command calls in through a binding, hands them to the call hook, and sends
 * answers and events back as script evaluated in the page. An accepted call joins a queue that
 * starts calls in arrival order and stands still while a large argument is read from the page.
 * Each call carries the context and key it was accepted with, and its answer uses those. The queue
 * and its reading flag have no lock and belong to the main loop's thread.
 */
#include "shell/webview/script_bridge.hpp"

#include <simdjson.h>

#include "lib/base/base64.hpp"
#include "lib/base/log.hpp"
#include "shell/webview/blob_argument.hpp"
#include "shell/webview/bridge_script.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/webview/json_parse.hpp"

namespace app::shell::webview {
namespace {

using Json = nlohmann::json;

// Bytes that are not UTF-8 are replaced, where a plain dump() would throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The page's receiving end of answers and events; absent until the page's bridge module has loaded.
constexpr std::string_view kBridge = "window.__vvBridge&&window.__vvBridge";

}  // namespace

// A page that is not ours is reported as gone with -1, the value WebView also passes when all
// contexts are cleared.
void ScriptBridge::main_context_created(std::int64_t context, bool own) {
  if (own) page_key_.page_loaded(context);
  else page_key_.page_gone(-1);
}

void ScriptBridge::handle_binding(const Json& params) {
  if (params.value("name", "") != kBindingName) return;
  std::int64_t context = params.value("executionContextId", std::int64_t{-1});
  const auto sent = params.find("payload");
  if (sent == params.end() || !sent->is_string()) return;
  Json message = parse_json(sent->get_ref<const std::string&>());
  if (message.is_discarded() || !message.is_object()) return;
  if (message.contains("hello")) {
    // Only the page's own bridge module, loaded before any book frame exists, gets the key.
    if (auto key = page_key_.hand_out(context))
      evaluate(context, std::string(kBridge) + ".key(" + json_text(*key) + ")");
    return;
  }
  // Types are checked first because get() throws on a mismatch.
  if (!message.contains("id") || !message["id"].is_number_integer() || !message.contains("cmd") ||
      !message["cmd"].is_string())
    return;
  std::int64_t call_id = message["id"].get<std::int64_t>();
  std::string name = message["cmd"].get<std::string>();
  const Json sent_key = message.value("key", Json());
  auto key = page_key_.accept(context, sent_key.is_string() ? sent_key.get<std::string>() : "");
  if (!key) {
    // Book frames, child frames, foreign pages and calls without this load's key reach no command. The
    // refusal goes only to the log: no frame but the page's own has a receiver for it.
    lib::log_warn(acl_refusal(name));
    return;
  }
  lib::CommandPayload payload;
  std::string blob;
  std::size_t blob_size = 0;
  if (message.contains("bytes") && message["bytes"].is_string()) {
    payload = lib::base64_decode(message["bytes"].get<std::string>());
  } else {
    // Missing args become an empty object, so an argument held as a blob still has a place to go.
    auto args = message.find("args");
    payload = args != message.end() ? std::move(*args) : Json::object();
    auto named = message.find("blob");
    if (named != message.end() && named->is_string() && std::get<Json>(payload).is_object()) {
      blob = named->get<std::string>();
      // An unsigned size beyond the signed range, such as 2^63, turns negative in the signed read
      // and so also counts as too large.
      const Json& size = member(message, "size");
      // A size that is no count is read as too large, and refused.
      blob_size = size.is_number_integer() && size.get<std::int64_t>() >= 0 ? size.get<std::size_t>() : kMaxBlobArgument + 1;
    }
  }
  calls_.push_back({context, *key, call_id, std::move(name), std::move(payload), std::move(blob), blob_size});
  run_calls();
}

// With A (blob), B and C queued, A sets reading_ and the loop ends; A's callback dispatches it and
// calls this again, which starts B and C.
void ScriptBridge::run_calls() {
  while (!reading_ && !calls_.empty()) {
    Call call = std::move(calls_.front());
    calls_.pop_front();
    if (call.blob.empty() || !page_.client) {
      dispatch(std::move(call));
      continue;
    }
    reading_ = true;
    // Built before the lambda takes the call over, as the move may empty the key; the context and
    // size passed beside it are plain numbers that a move leaves intact.
    std::string expression = std::string(kBridge) + ".blob(" + json_text(call.key) + "," + std::to_string(call.id) + ")";
    read_blob_argument(*page_.client, page_.session, call.context, std::move(expression), call.blob_size,
                       [this, call = std::move(call)](std::expected<std::string, std::string> text) mutable {
                         // Posted so that reading_ and calls_ change on the loop, wherever the
                         // reader calls back.
                         loop_.post([this, call = std::move(call), text = std::move(text)]() mutable {
                           reading_ = false;
                           // It stands where a JSON string would: text, in UTF-8.
                           if (text && !simdjson::validate_utf8(text->data(), text->size()))
                             text = std::unexpected("not UTF-8 text");
                           if (!text) {
                             lib::log_warn("bridge: argument of " + call.name + " not read: " + text.error());
                             answer(call.context, call.key, call.id,
                                    lib::CommandReply::failure("bridge: the call's argument could not be read"));
                           } else {
                             // A blob name is kept only when the payload is a JSON object, so this
                             // get finds one; an argument of the same name is overwritten.
                             std::get<Json>(call.payload)[call.blob] = std::move(*text);
                             dispatch(std::move(call));
                           }
                           // Also reached after a failed read, so one bad argument does not hold
                           // up the queue.
                           run_calls();
                         });
                       });
  }
}

void ScriptBridge::dispatch(Call call) {
  hooks_.on_call(call.name, std::move(call.payload),
                 [this, context = call.context, key = std::move(call.key), id = call.id](lib::CommandReply reply) {
                   answer(context, key, id, reply);
                 });
}

// With key k, call 7 and JSON text [1], the script ends in .resolve("k",7,[1]): the text goes in
// as it is and must already be valid JSON, while a failure text is quoted first.
void ScriptBridge::answer(std::int64_t context, const std::string& key, std::int64_t call_id, const lib::CommandReply& reply) {
  std::string head = std::string(kBridge) + ".";
  std::string args = json_text(key) + "," + std::to_string(call_id) + ",";
  switch (reply.kind) {
    case lib::CommandReply::Kind::Json:
      return evaluate(context, head + "resolve(" + args + reply.text + ")");
    case lib::CommandReply::Kind::Failure:
      return evaluate(context, head + "reject(" + args + json_text(reply.text) + ")");
    case lib::CommandReply::Kind::Bytes:
      return evaluate(context, head + "resolveBytes(" + args + "\"" +
                                   lib::base64_encode(reply.bytes) + "\")");
  }
}

void ScriptBridge::evaluate(std::int64_t context, std::string expression) {
  if (!page_.client || context < 0) return;
  page_.client->send("Runtime.evaluate", {{"expression", std::move(expression)}, {"contextId", context}}, page_.session,
                nullptr);
}

void ScriptBridge::emit(std::string_view event, const Json& payload) {
  auto page = page_key_.current();
  if (!page) return;
  evaluate(page->first, std::string(kBridge) + ".emit(" + json_text(page->second) + "," + json_text(std::string(event)) +
                            "," + json_text(payload) + ")");
}

}  // namespace app::shell::webview
