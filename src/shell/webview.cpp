/*
 * Runs the browser that shows the program's page and steers it over a DevTools connection. start()
 * launches it, finds its window, attaches a session and navigates; later events are posted to the
 * main loop, where handle_event routes them. Paused requests are answered from the assets or the
 * book hook, refused, or let through. Binding calls that carry the current page key become
 * commands, and their replies return as script evaluated in the calling context. New windows are
 * closed, and their web addresses go to a hook.
 */
#include "shell/webview.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "lib/base/base64.hpp"
#include "lib/base/log.hpp"
#include "lib/net/http/http_client.hpp"
#include "lib/net/url.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/window/page_origins.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_script.hpp"
#include "shell/browser.hpp"
#include "shell/browser_keys_script.hpp"
#include "shell/browser_profile.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/json_parse.hpp"

namespace app::shell {
namespace {

using Json = nlohmann::json;

using lib::base64_decode;
using lib::base64_encode;

// Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw on them. The
// result is also pasted into script text as a literal.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A member of a browser message, or an empty object when the browser left it out.
const Json& member(const Json& object, const char* key) {
  // Static because a reference to it is returned and must outlive the call.
  static const Json kEmpty = Json::object();
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it == object.end() ? kEmpty : *it;
}

// The page's receiving end of answers and events; absent until the page's bridge module has loaded.
constexpr std::string_view kBridge = "window.__vvBridge&&window.__vvBridge";

// A call the browser answers without waiting for anything of ours.
constexpr std::string_view kProbe = "Browser.getVersion";

}  // namespace

WebView::WebView(MainLoop& loop, const AssetTable& assets, WebViewHooks hooks)
    : loop_(loop), assets_(assets), hooks_(std::move(hooks)) {}

WebView::~WebView() { shutdown(); }

// The connection is closed before the browser is killed, and the client object is destroyed last.
// Resetting the pid and the client makes a second run harmless, which is needed because the
// destructor calls this again after an explicit shutdown.
void WebView::shutdown() {
  if (client_) client_->close();
  if (pid_ > 0) kill_browser(pid_);
  pid_ = -1;
  client_.reset();
}

std::expected<void, std::string> WebView::start(const WebViewOptions& options) {
  auto args = browser_args(options.browser, options.profile, options.window_class, options.extra_args, ::geteuid() == 0);
  prepare_browser_profile(options.profile);
  auto process = launch_browser(args, browser_environment());
  if (!process) return std::unexpected(process.error());
  // Stored before the first step that can fail after the launch, so that shutdown() can still end
  // the browser when start() returns an error.
  pid_ = process->pid;
  client_ = std::make_unique<DevToolsClient>(
      process->to_browser, process->from_browser,
      [this](const std::string& method, Json params, const std::string& session) {
        // The handler runs later on the main loop, so the method, parameters and session are
        // captured by value.
        loop_.post([this, method, params = std::move(params), session] { handle_event(method, params, session); });
      },
      [this] {
        loop_.post([this] {
          // The end of the connection and the loss of the page's target can both report the
          // closing; the exchange lets only the first one reach the hook.
          if (!closed_.exchange(true) && hooks_.on_closed) hooks_.on_closed(0);
        });
      },
      [this](std::string method) {
        // A call may wait for our own answers (a navigation waits for its request); only a browser that
        // lets a call needing nothing of us run out of time is hung.
        if (method != kProbe) {
          // The probe has ten seconds. If it runs out of time too, this handler is entered with
          // the probe's own name and goes on to the kill below.
          client_->send(std::string(kProbe), Json::object(), "", nullptr, std::chrono::seconds(10));
          return;
        }
        lib::log_error("web view stopped answering; ending it");
        if (pid_ > 0) ::kill(pid_, SIGKILL);
      });

  auto fail = [&](const std::string& step, const std::string& error) -> std::expected<void, std::string> {
    return std::unexpected("web view: " + step + ": " + error);
  };
  // The first call shows that the browser is up and answering; it gets 30 seconds for a slow
  // start.
  if (auto v = client_->call("Browser.getVersion", Json::object(), "", std::chrono::seconds(30)); !v)
    return fail("start", v.error());
  if (auto r = client_->call("Target.setDiscoverTargets", {{"discover", true}}); !r) return fail("targets", r.error());
  // The pattern matches all addresses, so requests stop until they are fulfilled, failed or
  // continued by handle_request. It must be on before the navigation, because the page's own
  // address is served from here and not from a network.
  if (auto r = client_->call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}); !r)
    return fail("interception", r.error());

  // The window appears moments after the browser answers; asked for often so no time is lost.
  for (int attempt = 0; attempt < 1000 && page_target_.empty(); ++attempt) {
    // The sleeps add up to ten seconds at most (1000 rounds of 10 ms), on top of the time the
    // calls take.
    auto targets = client_->call("Target.getTargets");
    if (!targets) return fail("targets", targets.error());
    for (const auto& info : (*targets)["targetInfos"])
      if (info.value("type", "") == "page") {
        page_target_ = info.value("targetId", "");
        break;
      }
    if (page_target_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (page_target_.empty()) return fail("window", "the browser opened no window");
  // With flatten, the session's messages travel on the same connection and are told apart by their
  // session id, which is what handle_event compares.
  auto attached = client_->call("Target.attachToTarget", {{"targetId", page_target_}, {"flatten", true}});
  if (!attached) return fail("attach", attached.error());
  page_session_ = (*attached).value("sessionId", "");

  // The window is sized first: that is the browser's own business and needs no renderer.
  if (auto sized = set_inner_size(options.width, options.height); !sized)
    lib::log_warn("web view: window size: " + sized.error());
  // The page's set-up goes out in one go with the navigation behind it: the browser handles a session's
  // calls in order, so the bridge and the key guard are in place before the page's first script, and
  // nobody waits for the start window's renderer (the page gets a renderer of its own anyway).
  using Answer = std::expected<Json, std::string>;
  const std::vector<std::pair<const char*, Json>> setup = {
      {"Runtime.enable", Json::object()},
      {"Page.enable", Json::object()},
      {"Runtime.addBinding", {{"name", kBindingName}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", kBrowserKeysScript}}},
  };
  std::vector<std::future<Answer>> answers;
  for (const auto& [method, params] : setup) {
    // A promise cannot be copied, so the callback shares ownership of it. That also keeps it alive
    // for a late answer when start() has already returned with an error.
    auto answer = std::make_shared<std::promise<Answer>>();
    answers.push_back(answer->get_future());
    client_->send(method, params, page_session_, [answer](Answer r) { answer->set_value(std::move(r)); });
  }
  // The page's first request needs this thread's answer, so the navigation is not waited for.
  client_->send("Page.navigate", {{"url", std::string(lib::kAppOrigin) + "/index.html"}}, page_session_,
                [](std::expected<Json, std::string> r) {
                  if (!r) lib::log_error("web view: navigation failed: " + r.error());
                },
                std::chrono::seconds(60));
  // The answers are collected only now, after the navigation has been sent, so waiting for them
  // does not delay it. The first failure ends the start.
  for (std::size_t i = 0; i < setup.size(); ++i)
    if (auto r = answers[i].get(); !r) return fail(setup[i].first, r.error());
  return {};
}

// Context and binding events count only when they come from the page's session; those of other
// sessions must not change the page's key. Paused requests are handled for whichever session sent
// them, and the answer goes back to that session.
void WebView::handle_event(const std::string& method, const Json& params, const std::string& session) {
  if (method == "Fetch.requestPaused") return handle_request(params, session);
  if (method == "Runtime.bindingCalled") {
    if (session == page_session_) handle_binding(params);
    return;
  }
  if (method == "Runtime.executionContextCreated" && session == page_session_) {
    const auto& context = member(params, "context");
    const Json aux = context.value("auxData", Json::object());
    // The main frame has the same id as its page target, so this comparison leaves out child
    // frames. isDefault leaves out isolated script worlds in the main frame.
    if (aux.value("frameId", "") != page_target_ || !aux.value("isDefault", false)) return;
    const std::string origin = context.value("origin", "");
    bool own = origin == lib::kAppOrigin;
    auto shown = lib::parse_url(origin);
    // True while the window itself shows a web page that is not one of the program's origins.
    // handle_request then leaves that page's frames alone, while frames under the program's page
    // stay guarded.
    main_foreign_ = shown && lib::http::is_http_scheme(shown->scheme) &&
                    lib::own_origin(*shown) == lib::OwnOrigin::None;
    // A new context on the program's origin starts a new page load for the key. Another origin in
    // the main frame means that the program's page has gone.
    if (own) page_key_.page_loaded(context.value("id", std::int64_t{-1}));
    else page_key_.page_gone(-1);
    return;
  }
  if (method == "Runtime.executionContextDestroyed" && session == page_session_) {
    // The default is -2 because -1 is what the other calls here pass when the page as a whole has
    // gone. An event without an id must not be taken for that.
    page_key_.page_gone(params.value("executionContextId", std::int64_t{-2}));
    return;
  }
  if (method == "Runtime.executionContextsCleared" && session == page_session_) {
    page_key_.page_gone(-1);
    return;
  }
  if (method == "Target.targetCreated") return handle_new_target(member(params, "targetInfo"));
  if (method == "Target.targetInfoChanged") {
    const auto& info = member(params, "targetInfo");
    std::string id = info.value("targetId", "");
    // Only windows still waiting for an address are looked at, so a later change of address in a
    // released window does nothing.
    if (new_windows_.contains(id) && lib::http::is_http_url(info.value("url", "")))
      release_new_window(id, info.value("url", ""));
    return;
  }
  if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    std::string id = params.value("targetId", "");
    if (!id.empty() && id == page_target_ && !closed_.exchange(true) && hooks_.on_closed) hooks_.on_closed(0);
  }
}

void WebView::handle_new_target(const Json& info) {
  std::string id = info.value("targetId", "");
  // The program's own window is announced in the same way and must not be closed as a new one.
  // Until its target is known, no window can be told apart from it, so nothing is done.
  if (info.value("type", "") != "page" || id == page_target_ || page_target_.empty()) return;
  std::string url = info.value("url", "");
  if (lib::http::is_http_url(url)) return release_new_window(id, url);
  // The address of a window opened by script often comes only with its first request.
  new_windows_.insert(id);
  // A window that has shown no web address after three seconds is closed without opening anything.
  // erase() returns 0 when the window was released in the meantime, and then no second close is
  // sent.
  loop_.post_after(std::chrono::seconds(3), [this, id] {
    if (new_windows_.erase(id)) client_->send("Target.closeTarget", {{"targetId", id}}, "", nullptr);
  });
}

void WebView::release_new_window(const std::string& target_id, const std::string& url) {
  // Taken off the waiting list first, so the timer and later events for this window find nothing
  // to do. An address that is not http or https still closes the window but is not passed on.
  new_windows_.erase(target_id);
  client_->send("Target.closeTarget", {{"targetId", target_id}}, "", nullptr);
  if (lib::http::is_http_url(url) && hooks_.open_external) hooks_.open_external(url);
}

// Guards on document navigations come first, then the program's own origins, then other local
// names; what is left goes to the network. Each path must give the request one answer, because a
// paused request without one would hang.
void WebView::handle_request(const Json& params, const std::string& session) {
  std::string request_id = params.value("requestId", "");
  const auto& request = member(params, "request");
  std::string url_text = request.value("url", "");
  std::string frame = params.value("frameId", "");
  const bool document = params.value("resourceType", "") == "Document";
  if (document) {
    if (frame == page_target_) {
      if (!lib::navigation_guard(url_text)) return fail_request(session, request_id, "Aborted");
    } else if (new_windows_.contains(frame)) {
      // The request is refused so that the page is not fetched here as well as by whatever opens
      // the address outside.
      fail_request(session, request_id, "Aborted");
      return release_new_window(frame, url_text);
    } else if (!main_foreign_ && !lib::frame_navigation_guard(url_text)) {
      // A book frame (or a frame it nests) stays inside the program: a refresh or a link to a web site is
      // refused like a navigation of the window.
      return fail_request(session, request_id, "Aborted");
    }
  }
  auto url = lib::parse_url(url_text);
  const auto own = url ? lib::own_origin(*url) : lib::OwnOrigin::None;
  if (own == lib::OwnOrigin::App) return fulfill(session, request_id, serve_asset(assets_, url->path));
  if (own == lib::OwnOrigin::Epub) {
    lib::EpubRequest epub;
    epub.method = request.value("method", "GET");
    epub.uri = url_text;
    const Json headers = request.value("headers", Json::object());
    for (const auto& [name, value] : headers.items())
      epub.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    const Json entries = request.value("postDataEntries", Json::array());
    // A body can come in several base64 pieces; they are decoded one by one and joined in order.
    for (const auto& entry : entries) {
      auto bytes = base64_decode(entry.value("bytes", ""));
      epub.body.insert(epub.body.end(), bytes.begin(), bytes.end());
    }
    if (!hooks_.serve_epub) return fail_request(session, request_id, "Failed");
    return fulfill(session, request_id, hooks_.serve_epub(epub));
  }
  // Other names under localhost (our hosts on another scheme or port included) are never ours to fetch.
  if (url && lib::is_local_name(*url))
    return fail_request(session, request_id, document ? "Aborted" : "NameNotResolved");
  client_->send("Fetch.continueRequest", {{"requestId", request_id}}, session, nullptr);
}

void WebView::fulfill(const std::string& session, const std::string& request_id, const lib::EpubResponse& response) {
  // The replacement answer must itself fit the limit, since this call comes back through the same
  // check.
  if (response.body.size() > kMaxFulfilledBody) return fulfill(session, request_id, lib::oversized_answer(response));
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) headers.push_back({{"name", name}, {"value", value}});
  Json params = {{"requestId", request_id}, {"responseCode", response.status}, {"responseHeaders", std::move(headers)}};
  client_->send_with_bytes("Fetch.fulfillRequest", std::move(params), "body", response.body, session,
                           [](std::expected<Json, std::string> r) {
                             if (!r) lib::log_warn("web view: answer not delivered: " + r.error());
                           });
}

void WebView::fail_request(const std::string& session, const std::string& request_id, const std::string& reason) {
  client_->send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", reason}}, session, nullptr);
}

// Two kinds of message arrive: a greeting that asks for the key, and a command with an integer id
// and a name. Malformed ones are dropped without an answer, as there may be no id to answer to.
void WebView::handle_binding(const Json& params) {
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
  if (!message.contains("id") || !message["id"].is_number_integer() || !message.contains("cmd") ||
      !message["cmd"].is_string())
    return;
  std::int64_t call_id = message["id"].get<std::int64_t>();
  std::string name = message["cmd"].get<std::string>();
  const Json sent_key = message.value("key", Json());
  // The key is checked together with the context the browser reports, not with anything the
  // message says about its sender.
  auto key = page_key_.accept(context, sent_key.is_string() ? sent_key.get<std::string>() : "");
  if (!key) {
    // Book frames, child frames, foreign pages and calls without this load's key reach no command. The
    // refusal goes only to the log: no frame but the page's own has a receiver for it.
    lib::log_warn(acl_refusal(name));
    return;
  }
  // Bytes win over args when both are present: "AAEC" becomes the three bytes 0, 1 and 2. When
  // bytes is not a string, args is used, and without args the command gets an empty object.
  lib::CommandPayload payload;
  if (message.contains("bytes") && message["bytes"].is_string())
    payload = base64_decode(message["bytes"].get<std::string>());
  else if (auto args = message.find("args"); args != message.end())
    payload = std::move(*args);
  else
    payload = Json::object();
  // The reply may come long after this returns, so context, key and call id are copied. If the
  // page has been reloaded by then, the answer still goes to the old context and cannot settle a
  // call of the new page.
  hooks_.on_call(name, std::move(payload), [this, context, key = *key, call_id](lib::CommandReply reply) {
    answer(context, key, call_id, reply);
  });
}

// Builds a script call such as resolve(key,7,value) on the page's bridge. A Json reply is pasted
// as it stands and must already be valid JSON, failure text is quoted and escaped here, and base64
// has no character that needs escaping between quotes.
void WebView::answer(std::int64_t context, const std::string& key, std::int64_t call_id, const lib::CommandReply& reply) {
  std::string head = std::string(kBridge) + ".";
  std::string args = json_text(key) + "," + std::to_string(call_id) + ",";
  switch (reply.kind) {
    case lib::CommandReply::Kind::Json:
      return evaluate(context, head + "resolve(" + args + reply.text + ")");
    case lib::CommandReply::Kind::Failure:
      return evaluate(context, head + "reject(" + args + json_text(reply.text) + ")");
    case lib::CommandReply::Kind::Bytes:
      return evaluate(context, head + "resolveBytes(" + args + "\"" +
                                   base64_encode(reply.bytes) + "\")");
  }
}

void WebView::evaluate(std::int64_t context, std::string expression) {
  // A negative context stands for a missing id in the binding event. The result of the script is
  // not looked at, so a message to a context that has gone is simply lost.
  if (!client_ || context < 0) return;
  client_->send("Runtime.evaluate", {{"expression", std::move(expression)}, {"contextId", context}}, page_session_,
                nullptr);
}

void WebView::emit(std::string_view event, const Json& payload) {
  // Context and key are fetched as one pair, so an event cannot go out with the key of one page
  // load and the context of another.
  auto page = page_key_.current();
  if (!page) return;
  evaluate(page->first, std::string(kBridge) + ".emit(" + json_text(page->second) + "," + json_text(std::string(event)) +
                            "," + json_text(payload) + ")");
}

// The id is asked for at each use and not kept, so callers pay for one more round trip to the
// browser.
std::expected<int, std::string> WebView::window_id() {
  auto r = client_->call("Browser.getWindowForTarget", {{"targetId", page_target_}});
  if (!r) return std::unexpected(r.error());
  return (*r).value("windowId", 0);
}

std::expected<void, std::string> WebView::set_inner_size(double width, double height) {
  auto id = window_id();
  if (!id) return std::unexpected(id.error());
  // Any number may come from the command line; the browser refuses sizes below 1 and cannot draw a
  // window much larger than a screen.
  auto extent = [](double v) { return std::isnan(v) ? 1 : int(std::lround(std::clamp(v, 1.0, 8192.0))); };
  auto r = client_->call("Browser.setContentsSize",
                         {{"windowId", *id}, {"width", extent(width)}, {"height", extent(height)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> WebView::set_fullscreen(bool on) {
  auto id = window_id();
  if (!id) return std::unexpected(id.error());
  // Leaving fullscreen asks for the normal state, not for the state the window had before.
  auto r = client_->call("Browser.setWindowBounds",
                         {{"windowId", *id}, {"bounds", {{"windowState", on ? "fullscreen" : "normal"}}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<bool, std::string> WebView::is_fullscreen() {
  auto id = window_id();
  if (!id) return std::unexpected(id.error());
  auto r = client_->call("Browser.getWindowBounds", {{"windowId", *id}});
  if (!r) return std::unexpected(r.error());
  // The state is read from the browser, so a change made by the user or the window manager is seen
  // too.
  return (*r)["bounds"].value("windowState", "") == "fullscreen";
}

std::expected<void, std::string> WebView::set_theme(const std::optional<std::string>& theme) {
  auto r = client_->call("Emulation.setEmulatedMedia",
                         {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", theme.value_or("")}}})}},
                         page_session_);
  if (!r) return std::unexpected(r.error());
  // Stored only after the browser has accepted the change, so theme() keeps giving the earlier
  // value when the call fails.
  theme_ = theme;
  return {};
}

std::optional<std::string> WebView::theme() const { return theme_; }

void WebView::focus() {
  // The client is gone after shutdown(), and then this does nothing. The answer is not waited for.
  if (client_) client_->send("Target.activateTarget", {{"targetId", page_target_}}, "", nullptr);
}

}  // namespace app::shell
