#include "text/unicode_scan.hpp"

#include <cstdint>

#include <unicode/utf8.h>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace pubcore::text {
namespace {

// Decodes one character at i (advancing i); negative for a malformed sequence.
UChar32 next_char(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  auto at = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(p, at, n, c);
  i = static_cast<std::size_t>(at);
  return c;
}

// Length a lead byte announces, 0 for a byte that cannot start a sequence.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool is_valid_utf8_prefix(std::string_view bytes) {
  // Find where the last character begins; only it may be cut off.
  std::size_t lead = bytes.size();
  while (lead > 0 && bytes.size() - lead < 3 && (static_cast<std::uint8_t>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return text::is_valid_utf8(bytes);
  --lead;
  const auto first = static_cast<std::uint8_t>(bytes[lead]);
  const std::size_t have = bytes.size() - lead;
  const std::size_t want = sequence_length(first);
  if (want <= have) return text::is_valid_utf8(bytes);
  // Complete the cut character with the smallest continuation its lead allows, then validate.
  std::string tail(bytes.substr(lead));
  while (tail.size() < want) {
    const bool second = tail.size() == 1;
    tail.push_back(second && first == 0xE0 ? '\xA0' : second && first == 0xF0 ? '\x90' : '\x80');
  }
  return text::is_valid_utf8(bytes.substr(0, lead)) && text::is_valid_utf8(tail);
}

bool is_white_space_at(std::string_view text, std::size_t at) {
  const UChar32 c = next_char(text, at);
  return c >= 0 && text::is_white_space(static_cast<char32_t>(c));
}

bool is_all_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = next_char(text, i);
    if (c < 0 || !text::is_white_space(static_cast<char32_t>(c))) return false;
  }
  return true;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const UChar32 c = next_char(text, i);
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) continue;
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace pubcore::text
