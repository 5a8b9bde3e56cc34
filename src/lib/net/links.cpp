/*
 * Turns links of the program's scheme into a manifest target or a page URL and delivers them to
 * the page. Links present at start are answered by initial_page and initial_deep_link, which look
 * in the DeepLinks state first and then in the program arguments. Later links come through
 * handle_open_urls as events, but only once initial_deep_link has set the shared ready flag. Page
 * URLs pass accept_page_link on both ways.
 */
#include "lib/net/links.hpp"

#include <atomic>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lib/base/log.hpp"
#include "lib/library/open_errors.hpp"
#include "lib/net/deep_links.hpp"
#include "lib/net/url.hpp"
#include "lib/window/page_origins.hpp"
#include "lib/window/window_switches.hpp"

namespace app::lib {
namespace {

std::atomic<bool> links_ready_flag{false};

// The first pair of one of `names` with a non-empty value, in query order.
std::optional<std::string> first_value(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       std::initializer_list<std::string_view> names) {
  // The outer loop runs over the query, so its order decides and not the order of names:
  // "manifest=a&url=b" gives a.
  for (const auto& [name, value] : pairs) {
    if (value.empty()) continue;
    for (auto wanted : names) {
      if (name == wanted) return value;
    }
  }
  return std::nullopt;
}

// The first link among the texts, skipping those that are not links.
std::optional<LinkTarget> first_link(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (auto link = parse_deep_link(text)) return link;
  }
  return std::nullopt;
}

// Gives nothing when no DeepLinks state is registered; the start-up commands then go by the
// arguments alone.
std::optional<std::vector<std::string>> current_links(AppHandle& app) {
  if (!app.states().has<DeepLinks>()) return std::nullopt;
  return app.states().get<DeepLinks>().current_links();
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<LinkTarget> parse_deep_link(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme != kLinkScheme) return std::nullopt;
  const auto pairs = form_pairs(url->query.value_or(""));
  // A page wins over a manifest in the same link, and loc is then ignored.
  if (auto page = first_value(pairs, {"page"})) return PageLink{*page};
  auto loc = first_value(pairs, {"loc"});
  if (auto manifest = first_value(pairs, {"url", "manifest"})) return ManifestLink{with_location(*manifest, loc)};
  return std::nullopt;
}

std::string with_location(std::string_view url, const std::optional<std::string>& loc) {
  if (!loc) return std::string(url);
  return std::string(url.substr(0, url.find('#'))) + "#" + *loc;
}

std::optional<std::string> accept_page_link(AppHandle& app, const std::string& url) {
  if (page_origin_allowed(url)) return url;
  log_warn("page 딥링크 거부 — 허용 목록에 없는 주소: " + url);
  emit_open_error(app, OpenError{"page 딥링크 거부: " + url, "로딩 실패 : 열 수 없는 링크 주소입니다."}.to_json());
  return std::nullopt;
}

std::optional<std::string> resolve_book_link(const LinkTarget& link) {
  if (const auto* manifest = std::get_if<ManifestLink>(&link)) return manifest->target;
  return std::nullopt;
}

std::optional<std::string> initial_page(AppHandle& app) {
  if (auto links = current_links(app)) {
    if (auto link = first_link(*links)) {
      // Only the first link counts here. When it is a manifest, the search goes on in the
      // arguments.
      if (const auto* page = std::get_if<PageLink>(&*link)) return accept_page_link(app, page->url);
    }
  }
  if (auto link = first_link(app.args())) {
    if (const auto* page = std::get_if<PageLink>(&*link)) return accept_page_link(app, page->url);
  }
  return std::nullopt;
}

std::optional<std::string> initial_deep_link(AppHandle& app) {
  // Set before the start links are read and whatever they hold, so handle_open_urls emits events
  // from this point on.
  links_ready_flag.exchange(true);
  if (auto links = current_links(app)) {
    // Unlike in initial_page, the first link settles the answer: a page link gives nothing, and
    // the arguments are not consulted.
    if (auto link = first_link(*links)) return resolve_book_link(*link);
  }
  if (auto link = first_link(app.args())) return resolve_book_link(*link);
  return std::nullopt;
}

void handle_open_urls(AppHandle& app, const std::string& payload) {
  // With exceptions off, broken JSON gives a discarded value, which fails the array test.
  auto urls = nlohmann::json::parse(payload, nullptr, false);
  if (!urls.is_array()) return;
  std::vector<std::string> texts;
  for (const auto& item : urls) {
    // One element that is not a string or not a URL drops the whole batch. Events are sent in a
    // second loop, so none has gone out by then.
    if (!item.is_string()) return;
    auto url = parse_url(item.get<std::string>());
    if (!url) return;
    texts.push_back(url->href());
  }
  if (!links_ready_flag.load()) return;
  for (const auto& text : texts) {
    auto link = parse_deep_link(text);
    if (!link) continue;
    if (const auto* manifest = std::get_if<ManifestLink>(&*link)) {
      app.emit("open-manifest", manifest->target);
    } else if (auto accepted = accept_page_link(app, std::get<PageLink>(*link).url)) {
      app.emit("open-page", *accepted);
    }
  }
}

void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string&) {
  if (app.states().has<DeepLinks>()) app.states().get<DeepLinks>().hand_over(args);
  if (!nofocus_mode(app.args(), env_text("VORTAVIEWER_NOFOCUS"))) app.focus_main_window();
}

bool links_ready() { return links_ready_flag.load(); }

void reset_links_ready_for_tests() { links_ready_flag.store(false); }

}  // namespace app::lib
