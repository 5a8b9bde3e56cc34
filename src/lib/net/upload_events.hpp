#pragma once
// Carries the page's usage-event batches, unchanged, to the collecting endpoint named by TRACK_SERVER.

#include <expected>
#include <optional>
#include <string>

namespace app::lib {

// The endpoint: `base` without its trailing slashes, then "/events"; "TRACK_SERVER 미설정" when unset or empty.
std::expected<std::string, std::string> upload_events_address(const std::optional<std::string>& base);
// The same from the environment, read anew at every call.
std::expected<std::string, std::string> upload_events_address();
// POSTs the batch as application/json with a 30-second limit; a status outside 2xx is "HTTP {status}".
std::expected<void, std::string> post_events(const std::string& address, const std::string& batch);

}  // namespace app::lib
