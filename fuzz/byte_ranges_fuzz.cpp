// The Range header parser over any text and resource length, and the answer cut from a buffer in memory.
// Input: 2 bytes of resource length (so buffers stay small), then the header value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/serve/byte_ranges.hpp"

namespace {

void check(const std::optional<app::lib::ByteRange>& range, std::uint64_t total) {
  if (range && (range->start > range->end || range->end >= total)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t total = data[0] | (std::uint64_t{data[1]} << 8);
  const std::string value(reinterpret_cast<const char*>(data + 2), size - 2);
  check(app::lib::parse_byte_range(value, total), total);
  check(app::lib::parse_byte_range_lenient(value, total), total);
  // The same text against a length near the top of the range of 64 bits.
  check(app::lib::parse_byte_range(value, UINT64_MAX - total), UINT64_MAX - total);

  const auto answer = app::lib::range_response_from_bytes("text/plain", std::vector<std::uint8_t>(total, 'x'), value);
  if (answer.body.size() > total) __builtin_trap();
  if (answer.status == 206 && answer.body.empty()) __builtin_trap();
  return 0;
}
