#pragma once
// Links of the program's own scheme: a manifest to open (with an optional place in the book) or a web
// page to show. The start-up commands answer the link the program was started with; links that arrive
// later become events once the page has said it is ready.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/app_handle.hpp"

namespace app::lib {

struct ManifestLink {
  std::string target;  // the manifest URL, with "#" and the place when the link names one
  bool operator==(const ManifestLink&) const = default;
};
struct PageLink {
  std::string url;
  bool operator==(const PageLink&) const = default;
};
using LinkTarget = std::variant<ManifestLink, PageLink>;

std::optional<LinkTarget> parse_deep_link(std::string_view text);
// `url` up to its first "#", then "#" and `loc`; `url` unchanged without a loc.
std::string with_location(std::string_view url, const std::optional<std::string>& loc);
// The URL back when its origin may be shown; otherwise reports the refusal as an open error.
std::optional<std::string> accept_page_link(AppHandle& app, const std::string& url);
std::optional<std::string> resolve_book_link(const LinkTarget& link);

// Command `initial_page`: the page link given at start, or null.
std::optional<std::string> initial_page(AppHandle& app);
// Command `initial_deep_link`: marks the native side ready for later links, then answers the manifest
// target given at start, or null.
std::optional<std::string> initial_deep_link(AppHandle& app);
// Links that arrived later (payload: a JSON array of URL texts).
void handle_open_urls(AppHandle& app, const std::string& payload);
// A later start of the program handed over its arguments.
void on_second_instance(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// Whether initial_deep_link has run in this process.
bool links_ready();
// For tests: back to the state at process start.
void reset_links_ready_for_tests();

}  // namespace app::lib
