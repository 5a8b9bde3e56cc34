#include "text/single_byte.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace pubcore::text {

std::string decode_single_byte(std::string_view bytes, unsigned char first, std::span<const char16_t> upper) {
  // Entry names and most texts are plain ASCII: copy them as they are.
  if (std::all_of(bytes.begin(), bytes.end(), [first](char c) { return static_cast<unsigned char>(c) < first; }))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < first ? char32_t{b} : char32_t{upper[b - first]});
  }
  return out;
}

}  // namespace pubcore::text
