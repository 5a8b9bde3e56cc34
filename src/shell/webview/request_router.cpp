#include "shell/webview/request_router.hpp"

#include "lib/base/base64.hpp"
#include "lib/base/log.hpp"
#include "lib/net/http/http_client.hpp"
#include "lib/net/url.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/window/page_origins.hpp"
#include "shell/assets.hpp"
#include "shell/webview/json_parse.hpp"

namespace app::shell::webview {

using Json = nlohmann::json;

void RequestRouter::handle_request(const Json& params, const std::string& session) {
  std::string request_id = params.value("requestId", "");
  const auto& request = member(params, "request");
  std::string url_text = request.value("url", "");
  std::string frame = params.value("frameId", "");
  const bool document = params.value("resourceType", "") == "Document";
  if (document) {
    if (frame == page_.target) {
      if (!lib::navigation_guard(url_text)) return fail_request(session, request_id, "Aborted");
    } else if (new_windows_.contains(frame)) {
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
    for (const auto& entry : entries) {
      auto bytes = lib::base64_decode(entry.value("bytes", ""));
      epub.body.insert(epub.body.end(), bytes.begin(), bytes.end());
    }
    if (!hooks_.serve_epub) return fail_request(session, request_id, "Failed");
    return fulfill(session, request_id, hooks_.serve_epub(epub));
  }
  // Other names under localhost (our hosts on another scheme or port included) are never ours to fetch.
  if (url && lib::is_local_name(*url))
    return fail_request(session, request_id, document ? "Aborted" : "NameNotResolved");
  page_.client->send("Fetch.continueRequest", {{"requestId", request_id}}, session, nullptr);
}

void RequestRouter::handle_new_target(const Json& info) {
  std::string id = info.value("targetId", "");
  if (info.value("type", "") != "page" || id == page_.target || page_.target.empty()) return;
  std::string url = info.value("url", "");
  if (lib::http::is_http_url(url)) return release_new_window(id, url);
  // A page of the browser's own (developer tools, downloads, history, settings) that opened all the same
  // (where its keys could not be taken from it) is closed at once.
  if (url.starts_with("devtools:") || url.starts_with("chrome:") || url.starts_with("chrome-untrusted:"))
    return release_new_window(id, "");
  // The address of a window opened by script often comes only with its first request.
  new_windows_.insert(id);
  loop_.post_after(std::chrono::seconds(3), [this, id] {
    if (new_windows_.erase(id)) page_.client->send("Target.closeTarget", {{"targetId", id}}, "", nullptr);
  });
}

void RequestRouter::handle_target_changed(const Json& info) {
  std::string id = info.value("targetId", "");
  if (new_windows_.contains(id) && lib::http::is_http_url(info.value("url", "")))
    release_new_window(id, info.value("url", ""));
}

void RequestRouter::release_new_window(const std::string& target_id, const std::string& url) {
  new_windows_.erase(target_id);
  page_.client->send("Target.closeTarget", {{"targetId", target_id}}, "", nullptr);
  if (lib::http::is_http_url(url) && hooks_.open_external) hooks_.open_external(url);
}

void RequestRouter::fulfill(const std::string& session, const std::string& request_id, const lib::EpubResponse& response) {
  if (response.body.size() > kMaxFulfilledBody || response.streamed_min_bytes > kMaxFulfilledBody)
    return fulfill(session, request_id, lib::oversized_answer(response));
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) headers.push_back({{"name", name}, {"value", value}});
  Json params = {{"requestId", request_id}, {"responseCode", response.status}, {"responseHeaders", std::move(headers)}};
  const auto delivered = [](std::expected<Json, std::string> r) {
    if (!r) lib::log_warn("web view: answer not delivered: " + r.error());
  };
  if (!response.streamed_body) {
    page_.client->send_with_bytes("Fetch.fulfillRequest", std::move(params), "body", response.body, session, delivered);
    return;
  }
  // A written body goes into the message as it comes; one that grows past the limit is not sent.
  if (!page_.client->send_with_written_bytes("Fetch.fulfillRequest", std::move(params), "body",
                                             response.streamed_body, kMaxFulfilledBody, session, delivered))
    fulfill(session, request_id, lib::oversized_answer(response));
}

void RequestRouter::fail_request(const std::string& session, const std::string& request_id, const std::string& reason) {
  page_.client->send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", reason}}, session, nullptr);
}

}  // namespace app::shell::webview
