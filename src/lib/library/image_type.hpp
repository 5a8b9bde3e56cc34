#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace app::lib {

// The media type an image's first bytes name (JPEG, PNG, GIF, WebP, SVG), else "application/octet-stream".
std::string_view sniff_image_type(std::span<const std::uint8_t> bytes);

}  // namespace app::lib
