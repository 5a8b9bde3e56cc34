#pragma once
// Decoding a single-byte code page given by the characters of its upper bytes.

#include <span>
#include <string>
#include <string_view>

namespace pubcore::text {

// Bytes below `first` stand for themselves; byte b >= first is upper[b - first].
std::string decode_single_byte(std::string_view bytes, unsigned char first, std::span<const char16_t> upper);

}  // namespace pubcore::text
