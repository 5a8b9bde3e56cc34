#pragma once
// ASCII case folding for names that protocols and formats compare without regard to ASCII case (header
// names, schemes, file suffixes, charset labels). Bytes outside A-Z are left as they are.

#include <span>
#include <string>
#include <string_view>

namespace pubcore::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
bool equals_ascii_ci(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
bool ends_with_any_ascii_ci(std::string_view text, std::span<const std::string_view> suffixes);

}  // namespace pubcore::text
