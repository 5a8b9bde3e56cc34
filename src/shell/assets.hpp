#pragma once
// Serving the page's own files at http://app.localhost with the window's content security policy.

#include <string>
#include <string_view>

#include "lib/serve/epub_messages.hpp"
#include "shell/asset_table.hpp"

namespace app::shell {

// The policy with `hashes` (or any other sources) added after the sources of script-src.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// The content type that fits a file name.
std::string_view content_type_for(std::string_view path);

// Answers a request path (the URL's path, still percent-encoded): the file, the page's fallback, or 500.
// An HTML file gets the window's policy (lib/serve/content_policy.hpp) with the script hashes and `nonce`,
// which also takes the place of every nonce placeholder in the file.
lib::EpubResponse serve_asset(const AssetTable& table, std::string_view url_path, std::string_view nonce);
// The same with a nonce made now, new for every answer.
lib::EpubResponse serve_asset(const AssetTable& table, std::string_view url_path);

}  // namespace app::shell
