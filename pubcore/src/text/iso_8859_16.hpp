#pragma once
// ISO-8859-16, the one single-byte encoding of the web that our ICU data lacks.

#include <string>
#include <string_view>

namespace pubcore::text {

// Every byte maps to a character, so this decoding never meets a malformed sequence.
std::string decode_iso_8859_16(std::string_view bytes);

}  // namespace pubcore::text
