/*
 * Validates and trims UTF-8 by decoding one code point at a time, with no state kept between
 * calls. One strict decoder serves both jobs: it reports length 0 for malformed bytes, which fails
 * validation and stops trimming. Trimmed results are views into the caller's buffer, so that
 * buffer must outlive them.
 */
#include "customer_config/config_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pubcore::customer_config {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Unicode White_Space, all of it.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white(char32_t c) { return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end(); }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is malformed.
std::size_t sequence_length(std::string_view s, char32_t* out = nullptr) {
  // Reads the first byte unchecked, so callers must pass non-empty text.
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return 0;
  // The mask keeps the lead byte's payload bits: for len 3 it is 0x0F, so E3 80 80 decodes to
  // 0x3000.
  char32_t c = len == 1 ? b0 : b0 & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms fail here: C0 80 decodes to 0, below the two-byte minimum of 0x80.
  if (c < kMinimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  if (out) *out = c;
  return len;
}

// Length of the last code point of valid UTF-8 text.
std::size_t last_length(std::string_view s) {
  std::size_t len = 1;
  while (len < s.size() && (static_cast<std::uint8_t>(s[s.size() - len]) & 0xC0) == 0x80) ++len;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t len = sequence_length(bytes);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  char32_t c = 0;
  while (!text.empty()) {
    const std::size_t len = sequence_length(text, &c);
    if (len == 0 || !is_white(c)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    const std::size_t len = last_length(text);
    // The backward scan counts continuation bytes without limit, so the decoder must agree on the
    // length before anything is cut.
    if (sequence_length(text.substr(text.size() - len), &c) != len || !is_white(c)) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace pubcore::customer_config
