/*
 * Decides which URLs the main window and its frames may load. Foreign web origins come from the
 * PAGE_ORIGINS variable or, without it, from the deployment configuration; the source text is
 * split into origins and the URL's own origin is looked up among them. The two guards parse the
 * URL text first, refuse what does not parse and log each refusal.
 */
#include "lib/window/page_origins.hpp"

#include <algorithm>
#include <cstdlib>

#if __has_include("customer_config/customer_config.hpp")
#include "customer_config/customer_config.hpp"
#define VV_HAVE_CUSTOMER_CONFIG 1
#endif

#include "lib/base/log.hpp"
#include "lib/net/http/http_client.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace app::lib {
namespace {

std::optional<std::vector<std::string>> configured_page_origins() {
#ifdef VV_HAVE_CUSTOMER_CONFIG
  return pubcore::customer_config::get_customer_config().page_origins;
#else
  return std::nullopt;
#endif
}

}  // namespace

std::string page_origin_source(const std::optional<std::string>& env_value,
                               const std::optional<std::vector<std::string>>& configured) {
  // An empty value still counts as set: it gives an empty origin list and keeps the configured
  // entries out.
  if (env_value) return *env_value;
  std::string joined;
  if (!configured) return joined;
  for (size_t i = 0; i < configured->size(); ++i) {
    if (i) joined += ' ';
    joined += (*configured)[i];
  }
  return joined;
}

std::vector<std::string> page_origin_list(std::string_view source) {
  std::vector<std::string> origins;
  size_t start = 0;
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i != source.size() && source[i] != ',' && source[i] != ' ' && source[i] != '\n') continue;
    auto piece = pubcore::text::trim_white_space(source.substr(start, i - start));
    start = i + 1;
    // Keeping just the origin means that a path in an entry does not narrow what it allows.
    if (auto url = parse_url(piece)) origins.push_back(url->origin());
  }
  return origins;
}

bool page_origin_allowed(std::string_view url_text, const std::vector<std::string>& origins) {
  auto url = parse_url(url_text);
  if (!url || !http::is_http_scheme(url->scheme)) return false;
  return std::ranges::find(origins, url->origin()) != origins.end();
}

bool page_origin_allowed(std::string_view url) {
  const char* env = std::getenv("PAGE_ORIGINS");
  std::optional<std::string> env_value;
  // A value that is not valid UTF-8 is treated as unset, so the configuration applies.
  if (env && pubcore::text::is_valid_utf8(env)) env_value = env;
  std::optional<std::vector<std::string>> configured;
  if (!env_value) configured = configured_page_origins();
  return page_origin_allowed(url, page_origin_list(page_origin_source(env_value, configured)));
}

bool navigation_allowed(const Url& url) {
  // The lambda picks the one-argument overload; the name alone would be ambiguous between the two.
  return navigation_allowed(url, [](std::string_view text) { return page_origin_allowed(text); });
}

bool navigation_guard(std::string_view url_text) {
  auto url = parse_url(url_text);
  bool allowed = url && navigation_allowed(*url);
  if (!allowed) log_warn("이동 거부(허용 목록 밖): " + std::string(url_text));
  return allowed;
}

OwnOrigin own_origin(const Url& url) {
  // A blob URL carries the origin of its maker; it is never served here.
  if (url.scheme != "http") return OwnOrigin::None;
  const std::string origin = url.origin();
  if (origin == kAppOrigin) return OwnOrigin::App;
  if (origin == std::string("http://").append(kEpubHost)) return OwnOrigin::Epub;
  return OwnOrigin::None;
}

bool is_local_name(const Url& url) { return url.host == "localhost" || url.host.ends_with(".localhost"); }

bool frame_navigation_guard(std::string_view url_text) {
  auto url = parse_url(url_text);
  // Stricter than navigation_allowed: configured foreign origins and data URLs are refused in
  // frames.
  bool allowed = url && (own_origin(*url) != OwnOrigin::None || url->scheme == "blob" || url->scheme == "about");
  if (!allowed) log_warn("이동 거부(허용 목록 밖): " + std::string(url_text));
  return allowed;
}

}  // namespace app::lib
