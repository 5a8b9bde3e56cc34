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

// Base64 appended to a text piece by piece, as the bytes come: the text after finish() is the text
// base64_encode gives for all the pieces together.
class Base64Appender {
 public:
  explicit Base64Appender(std::string& out) : out_(out) {}
  void append(std::span<const std::uint8_t> bytes);
  // Writes the last one or two bytes with their padding.
  void finish();

 private:
  std::string& out_;
  std::uint8_t carry_[3] = {};
  std::size_t carried_ = 0;  // bytes waiting for a whole group of three
};
// Empty for text that is not base64.
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace app::lib
