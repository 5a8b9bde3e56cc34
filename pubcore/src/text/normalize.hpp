#pragma once
// Unicode normalisation of UTF-8 text (invalid input bytes become U+FFFD first).

#include <string>
#include <string_view>

namespace pubcore::text {

std::string to_nfc(std::string_view utf8);
std::string to_nfkd(std::string_view utf8);

}  // namespace pubcore::text
