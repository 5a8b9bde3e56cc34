#pragma once
// Which web origins the window may show, and the navigation rules of the main window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/net/http/http_client.hpp"
#include "lib/net/url.hpp"

namespace app::lib {

// The page's own files are served at http://app.localhost; books at http://epub.localhost.
inline constexpr std::string_view kAppHost = "app.localhost";
inline constexpr std::string_view kEpubHost = "epub.localhost";
inline constexpr std::string_view kAppOrigin = "http://app.localhost";
// The scheme name of the page's own files as the asset protocol knows it.
inline constexpr std::string_view kAppScheme = "app";

// The page-origin source text: `env_value` (PAGE_ORIGINS) when set, even empty; else the configured entries
// joined by one blank.
std::string page_origin_source(const std::optional<std::string>& env_value,
                               const std::optional<std::vector<std::string>>& configured);
// The origins named by a source text, in order; pieces that are not absolute URLs are dropped.
std::vector<std::string> page_origin_list(std::string_view source);
// True when `url` is an http(s) URL whose origin is one of `origins`.
bool page_origin_allowed(std::string_view url, const std::vector<std::string>& origins);
// The same against the environment and the deployment configuration, read anew at every call.
bool page_origin_allowed(std::string_view url);

// Whether the main window may go to `url`, judged with `origin_allowed` for foreign web origins.
template <class OriginAllowed>
bool navigation_allowed(const Url& url, OriginAllowed&& origin_allowed) {
  static constexpr std::string_view kAlways[] = {"epub", "blob", "data", "about"};
  for (auto scheme : kAlways)
    if (url.scheme == scheme) return true;
  if (url.scheme == kAppScheme) return true;
  if (http::is_http_scheme(url.scheme)) {
    if (url.host == kEpubHost || url.host == kAppHost) return true;
    return origin_allowed(url.href());
  }
  return false;
}
bool navigation_allowed(const Url& url);

// The guard: logs a refusal at Warn and answers whether the navigation may happen.
bool navigation_guard(std::string_view url_text);

// Which of the program's own origins a URL is on: exactly http://app.localhost or http://epub.localhost
// (another scheme or a port is some other origin, never served).
enum class OwnOrigin { None, App, Epub };
OwnOrigin own_origin(const Url& url);
// A name under localhost: never a server of this machine, whatever listens there.
bool is_local_name(const Url& url);

// The guard of documents loaded into frames inside the program's own page (book frames and what they
// nest): only the program's own origins and the page's blob and about documents. Logs a refusal at Warn.
bool frame_navigation_guard(std::string_view url_text);

}  // namespace app::lib
