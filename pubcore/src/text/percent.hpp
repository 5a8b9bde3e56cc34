#pragma once
// Percent-encoding and -decoding of byte strings.

#include <string>
#include <string_view>

namespace pubcore::text {

// Each "%" followed by two hex digits (either case) becomes that byte; any other "%" stays; "+" stays "+".
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// Every byte except ASCII letters, digits and the bytes of `keep` becomes "%XX" (upper-case hex).
// The default keeps RFC 3986's unreserved marks.
std::string percent_encode(std::string_view bytes, std::string_view keep = "-._~");

}  // namespace pubcore::text
