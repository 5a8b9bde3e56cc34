#pragma once
// The few text checks the configuration file needs. This library stays free of the ICU-backed text
// library, so it is linked by the application without the publication model's text stack.

#include <string_view>

namespace pubcore::customer_config {

bool is_valid_utf8(std::string_view bytes);
// Without any number of leading U+FEFF characters.
std::string_view skip_byte_order_marks(std::string_view text);
// Without leading and trailing Unicode White_Space; the text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace pubcore::customer_config
