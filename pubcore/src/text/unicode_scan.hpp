#pragma once
// Small scans over UTF-8 text that the publication readers share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pubcore::text {

inline std::string_view bytes_as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Valid UTF-8 except that the bytes may stop inside a multi-byte character.
bool is_valid_utf8_prefix(std::string_view bytes);

// Whether the character that starts at byte `at` is Unicode White_Space (false for malformed bytes).
bool is_white_space_at(std::string_view text, std::size_t at);
bool is_all_white_space(std::string_view text);

// Every White_Space character removed.
std::string without_white_space(std::string_view text);

}  // namespace pubcore::text
