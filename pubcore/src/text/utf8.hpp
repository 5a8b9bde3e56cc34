#pragma once
// UTF-8 validation and lossy conversion of bytes to text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pubcore::text {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8 text, each maximal malformed subpart replaced by U+FFFD (as WHATWG decoders do).
std::string lossy_utf8(std::string_view bytes);
std::string lossy_utf8(std::span<const std::uint8_t> bytes);
// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t c);

}  // namespace pubcore::text
