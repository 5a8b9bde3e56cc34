#include "shell/platform/url_opener.hpp"

#include <array>

#include "shell/platform/process.hpp"

namespace app::shell::platform {

bool opener_scope_allows(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto prefix : kPrefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

std::expected<void, std::string> open_url(const std::string& url) {
  if (!opener_scope_allows(url)) return std::unexpected("Not allowed to open url " + url);
  // "--" is not understood by xdg-open; the scope check above keeps option-like text out.
  auto spawned = spawn_detached({"xdg-open", url});
  if (!spawned) return std::unexpected(spawned.error());
  return {};
}

}  // namespace app::shell::platform
