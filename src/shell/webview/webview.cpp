#include "shell/webview/webview.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "lib/base/log.hpp"
#include "lib/net/http/http_client.hpp"
#include "lib/net/url.hpp"
#include "lib/window/page_origins.hpp"
#include "shell/webview/bridge_script.hpp"
#include "shell/webview/browser.hpp"
#include "shell/webview/browser_keys_script.hpp"
#include "shell/webview/browser_profile.hpp"
#include "shell/webview/json_parse.hpp"

namespace app::shell::webview {
namespace {

using Json = nlohmann::json;

// A call the browser answers without waiting for anything of ours.
constexpr std::string_view kProbe = "Browser.getVersion";

// How long the probe may take before the browser counts as hung and is ended: a busy machine can keep
// even this answer waiting for seconds, and ending a browser that is only slow would close the window.
constexpr auto kProbeBound = std::chrono::seconds(60);

// How long a closing browser may take to write out the profile before it is ended by force.
constexpr auto kCloseGrace = std::chrono::seconds(20);

// The page may read books from servers on the reader's own network and machine (a home server, a NAS, a
// local content server) without the browser asking: each name is tried on its own, as a browser that
// knows only some of them refuses a call naming the others.
constexpr const char* kNetworkPermissions[] = {"localNetworkAccess", "localNetwork", "loopbackNetwork"};

// A folder of our own for the browser's temporary files, removed once it has ended: the browser leaves
// a folder there at every start. Empty when none could be made (the browser then uses the system's).
std::filesystem::path make_temp_folder() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "vortaviewer-XXXXXX").string();
  if (ec || !::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

WebView::WebView(platform::MainLoop& loop, const AssetTable& assets, WebViewHooks hooks)
    : loop_(loop),
      hooks_(std::move(hooks)),
      router_(loop, assets, hooks_, page_),
      bridge_(loop, hooks_, page_),
      window_(page_) {}

WebView::~WebView() { shutdown(); }

void WebView::shutdown() {
  ending_ = true;
  window_guard_.reset();
  if (pid_ > 0) {
    // The browser writes out the page's storage as it closes; a signal or a closed pipe does not give
    // it that chance every time. When its window is already closing, the call changes nothing.
    if (client_) client_->send("Browser.close", Json::object(), "", nullptr, std::chrono::seconds(5));
    if (!end_browser(pid_, kCloseGrace)) lib::log_warn("web view did not close in time; it was ended");
  }
  pid_ = -1;
  if (client_) client_->close();
  page_.client = nullptr;
  client_.reset();
  if (!profile_.empty()) remove_instance_links(profile_);
  if (!temp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
    temp_.clear();
  }
}

std::expected<void, std::string> WebView::start(const WebViewOptions& options) {
  auto args = browser_args(options.browser, options.profile, options.window_class, options.extra_args, ::geteuid() == 0);
  prepare_browser_profile(options.profile);
  profile_ = options.profile;
  temp_ = make_temp_folder();
  auto process = launch_browser(args, browser_environment(temp_), options.output);
  if (!process) return std::unexpected(process.error());
  pid_ = process->pid;
  window_guard_ = std::make_unique<platform::X11WindowGuard>(pid_, options.title);
  client_ = std::make_unique<DevToolsClient>(
      process->to_browser, process->from_browser,
      [this](const std::string& method, Json params, const std::string& session) {
        loop_.post([this, method, params = std::move(params), session] { handle_event(method, params, session); });
      },
      [this] {
        loop_.post([this] {
          if (!closed_.exchange(true) && hooks_.on_closed) hooks_.on_closed(0);
        });
      },
      [this](std::string method) {
        // A closing browser answers nothing more; shutdown() gives it its time.
        if (ending_) return;
        // A call may wait for our own answers (a navigation waits for its request); only a browser that
        // lets a call needing nothing of us run out of time is hung.
        if (method != kProbe) {
          client_->send(std::string(kProbe), Json::object(), "", nullptr, kProbeBound);
          return;
        }
        lib::log_error("web view stopped answering; ending it");
        if (pid_ > 0) ::kill(pid_, SIGKILL);
      });
  page_.client = client_.get();

  auto fail = [&](const std::string& step, const std::string& error) -> std::expected<void, std::string> {
    return std::unexpected("web view: " + step + ": " + error);
  };
  // Every call of start-up has the start-up limit (see kStartUpBound).
  auto start_call = [&](const std::string& method, Json params = Json::object(), const std::string& session = "") {
    return client_->call(method, std::move(params), session, kStartUpBound);
  };
  if (auto v = start_call("Browser.getVersion"); !v) return fail("start", v.error());
  for (const char* permission : kNetworkPermissions)
    client_->send("Browser.grantPermissions",
                  {{"permissions", Json::array({permission})}, {"origin", std::string(lib::kAppOrigin)}}, "",
                  [permission](std::expected<Json, std::string> r) {
                    // The browser refuses a name it does not know; any other failure says what it was.
                    if (!r) lib::log_info(std::string("web view: permission ") + permission + " not granted: " + r.error());
                  },
                  kStartUpBound);
  if (auto r = start_call("Target.setDiscoverTargets", {{"discover", true}}); !r) return fail("targets", r.error());
  if (auto r = start_call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}); !r)
    return fail("interception", r.error());

  // The window appears moments after the browser answers (much later on a busy machine); asked for
  // often so no time is lost.
  for (const auto until = std::chrono::steady_clock::now() + kStartUpBound; page_.target.empty();) {
    auto targets = start_call("Target.getTargets");
    if (!targets) return fail("targets", targets.error());
    for (const auto& info : (*targets)["targetInfos"])
      if (info.value("type", "") == "page") {
        page_.target = info.value("targetId", "");
        break;
      }
    if (!page_.target.empty()) break;
    if (std::chrono::steady_clock::now() >= until) return fail("window", "the browser opened no window");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto attached = start_call("Target.attachToTarget", {{"targetId", page_.target}, {"flatten", true}});
  if (!attached) return fail("attach", attached.error());
  page_.session = (*attached).value("sessionId", "");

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
    auto answer = std::make_shared<std::promise<Answer>>();
    answers.push_back(answer->get_future());
    client_->send(method, params, page_.session, [answer](Answer r) { answer->set_value(std::move(r)); },
                  kStartUpBound);
  }
  // The page's first request needs this thread's answer, so the navigation is not waited for.
  client_->send("Page.navigate", {{"url", std::string(lib::kAppOrigin) + "/index.html"}}, page_.session,
                [](std::expected<Json, std::string> r) {
                  if (!r) lib::log_error("web view: navigation failed: " + r.error());
                },
                kStartUpBound);
  for (std::size_t i = 0; i < setup.size(); ++i)
    if (auto r = answers[i].get(); !r) return fail(setup[i].first, r.error());
  return {};
}

void WebView::handle_event(const std::string& method, const Json& params, const std::string& session) {
  if (method == "Fetch.requestPaused") return router_.handle_request(params, session);
  if (method == "Target.targetCreated") return router_.handle_new_target(member(params, "targetInfo"));
  if (method == "Target.targetInfoChanged") return router_.handle_target_changed(member(params, "targetInfo"));
  if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget") {
    std::string id = params.value("targetId", "");
    if (!id.empty() && id == page_.target && !closed_.exchange(true) && hooks_.on_closed) hooks_.on_closed(0);
    return;
  }
  if (session != page_.session) return;
  if (method == "Runtime.bindingCalled") return bridge_.handle_binding(params);
  // The window's page is the first and only entry of its history: no gesture, key or script can take
  // the reader back to the start page or to a page it left.
  // Reset as the page commits, and again once it has loaded: a reset that meets the commit halfway
  // keeps the entry before it.
  if ((method == "Page.frameNavigated" && !member(params, "frame").contains("parentId")) ||
      method == "Page.loadEventFired")
    return page_.client->send("Page.resetNavigationHistory", Json::object(), page_.session, nullptr);
  if (method == "Runtime.executionContextCreated") return main_context_created(member(params, "context"));
  if (method == "Runtime.executionContextDestroyed")
    return bridge_.context_gone(params.value("executionContextId", std::int64_t{-2}));
  if (method == "Runtime.executionContextsCleared") return bridge_.context_gone(-1);
}

// Only the main frame's default context counts: the program's own page gets the bridge, a web page of the
// page-origin list changes what its frames may load.
void WebView::main_context_created(const Json& context) {
  const Json aux = context.value("auxData", Json::object());
  if (aux.value("frameId", "") != page_.target || !aux.value("isDefault", false)) return;
  const std::string origin = context.value("origin", "");
  auto shown = lib::parse_url(origin);
  router_.set_main_foreign(shown && lib::http::is_http_scheme(shown->scheme) &&
                           lib::own_origin(*shown) == lib::OwnOrigin::None);
  bridge_.main_context_created(context.value("id", std::int64_t{-1}), origin == lib::kAppOrigin);
}

}  // namespace app::shell::webview
