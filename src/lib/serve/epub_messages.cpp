/*
 * Looks up and removes answer headers without regard to case, and collects a body into one buffer
 * whether it is stored or streamed.
 */
#include "lib/serve/epub_messages.hpp"

#include <algorithm>

#include "text/ascii.hpp"

namespace app::lib {

using pubcore::text::equals_ascii_ci;

std::optional<std::string> EpubResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equals_ascii_ci(key, name)) return value;
  return std::nullopt;
}

void EpubResponse::remove_header(std::string_view name) {
  // Removes every repeat of the name, whereas header() reads the first one only.
  std::erase_if(headers, [&](const Header& h) { return equals_ascii_ci(h.first, name); });
}

std::vector<std::uint8_t> EpubResponse::whole_body() const {
  if (!streamed_body) return body;
  std::vector<std::uint8_t> out;
  streamed_body([&](std::string_view piece) {
    // Pieces are copied at once, and returning true keeps the writer going to its end.
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  });
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace app::lib
