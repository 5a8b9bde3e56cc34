#pragma once
// Unicode White_Space (TAB, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).

#include <string_view>

namespace pubcore::text {

bool is_white_space(char32_t c);
// `utf8` without leading and trailing White_Space characters (a view into the same text).
std::string_view trim_white_space(std::string_view utf8);

}  // namespace pubcore::text
