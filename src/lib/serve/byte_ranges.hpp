#pragma once
// Answers to `Range` requests: cut from bytes in memory, or read from a resource where its bytes lie.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/serve/epub_messages.hpp"
#include "resource/resource.hpp"

namespace app::lib {

// No answer read where the bytes lie (a package entry or a file) carries more than this; the page asks again.
inline constexpr std::uint64_t kRangeCap = 4ull * 1024 * 1024;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// The strict grammar: "bytes=" then start-end, start- or -suffix.
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total);
// As the strict grammar, but a start that is not a number counts as 0.
std::optional<ByteRange> parse_byte_range_lenient(std::string_view value, std::uint64_t total);

// The three headers every resource answer begins with.
Headers base_response_headers(std::string_view media_type);

// 200 with everything, or 206 with the range cut from the buffer in place (lenient reading).
EpubResponse range_response_from_bytes(std::string_view media_type, std::vector<std::uint8_t> bytes,
                                       const std::optional<std::string>& range);

// 206 with at most `cap` bytes read from the resource, or 416 for a value that does not parse or cannot be
// satisfied; a failed or short read is a failure text ("resource truncated: ..." for a short one).
std::expected<EpubResponse, std::string> range_response_from_resource(const pubcore::resource::OpenResource& resource,
                                                                      std::string_view range,
                                                                      std::uint64_t cap = kRangeCap);

}  // namespace app::lib
