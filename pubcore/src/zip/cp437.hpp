#pragma once
// Code page 437, the ZIP format's name encoding when the UTF-8 flag is clear.

#include <string>
#include <string_view>

namespace pubcore::zip {

std::string decode_cp437(std::string_view bytes);

}  // namespace pubcore::zip
