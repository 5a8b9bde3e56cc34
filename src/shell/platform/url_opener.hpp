#pragma once
// Opening an address with the system's default handler, limited to the opener's scope.

#include <expected>
#include <string>
#include <string_view>

namespace app::shell::platform {

// mailto:, tel:, http:// and https:// addresses.
bool opener_scope_allows(std::string_view url);

// Hands the address to xdg-open; "Not allowed to open url {url}" outside the scope.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace app::shell::platform
