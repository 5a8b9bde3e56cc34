#pragma once
// The `epub` scheme handler: the open book's manifest, positions and resources and the library covers
// under http://epub.localhost/<token>/, with the origin test, CORS and byte ranges.

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/app_handle.hpp"
#include "lib/serve/content_policy.hpp"
#include "lib/serve/epub_messages.hpp"

namespace app::lib {

// Answers one request completely; every failure becomes an answer. Reads CurrentBook from app.states().
EpubResponse serve_epub_request(AppHandle& app, const EpubRequest& request);

// The page's own origins and the local development servers.
bool is_allowed_origin(std::string_view origin);

// A simple answer: Access-Control-Expose-Headers, Content-Type, Access-Control-Allow-Origin when given.
EpubResponse with_cors_headers(const std::optional<std::string>& origin, int status, std::string_view content_type,
                               std::vector<std::uint8_t> body);
// Replaces any Access-Control-Allow-Origin with the origin (when present and a valid header value).
EpubResponse set_allow_origin(EpubResponse response, const std::optional<std::string>& origin);
// 404 with the failure text, logged; an `open-error` when the text maps to a user message.
EpubResponse resource_error_response(AppHandle& app, std::string_view path, std::string_view error,
                                     const std::optional<std::string>& origin);

// The 500 that replaces an answer too large to deliver, with the headers that let the page read it.
EpubResponse oversized_answer(const EpubResponse& original);

// The Korean message the page shows for a failure text, when there is one.
std::optional<std::string> user_message_for_error(std::string_view error);

}  // namespace app::lib
