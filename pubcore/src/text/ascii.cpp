/*
 * Compares text without regard to ASCII case by folding both sides one character at a time, so
 * that comparing allocates nothing. An empty prefix or suffix matches, and an empty list of
 * suffixes doesn't.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace pubcore::text {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

// The size test must come first: without it the subtraction would wrap round for a suffix longer
// than the text.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ascii_ci(text.substr(text.size() - suffix.size()), suffix);
}

bool ends_with_any_ascii_ci(std::string_view text, std::span<const std::string_view> suffixes) {
  return std::ranges::any_of(suffixes, [&](std::string_view suffix) { return ends_with_ascii_ci(text, suffix); });
}

}  // namespace pubcore::text
