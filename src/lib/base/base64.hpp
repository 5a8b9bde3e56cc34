#pragma once
// Base64 (standard alphabet, with padding) for data URLs and the bodies that travel over the browser's
// debugging pipe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::lib {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Empty for text that is not base64.
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace app::lib
