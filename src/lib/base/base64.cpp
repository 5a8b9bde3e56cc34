#include "lib/base/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace app::lib {

namespace {

// Encodes whole groups of three (and, at the end, what is left with padding) after what `out` holds.
void encode_into(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + 4 * ((bytes.size() + 2) / 3));
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data(), int(bytes.size()));
  out.resize(at + std::size_t(n));
}

}  // namespace

void Base64Appender::append(std::span<const std::uint8_t> bytes) {
  while (carried_ > 0 && carried_ < 3 && !bytes.empty()) {
    carry_[carried_++] = bytes.front();
    bytes = bytes.subspan(1);
  }
  if (carried_ == 3) {
    encode_into(out_, carry_);
    carried_ = 0;
  }
  // Whole groups straight from the piece, in blocks that stay far from int's range.
  constexpr std::size_t kBlock = 3 << 20;
  while (bytes.size() >= 3) {
    const std::size_t take = std::min(kBlock, bytes.size() / 3 * 3);
    encode_into(out_, bytes.first(take));
    bytes = bytes.subspan(take);
  }
  for (const std::uint8_t b : bytes) carry_[carried_++] = b;
}

void Base64Appender::finish() {
  encode_into(out_, std::span(carry_, carried_));
  carried_ = 0;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  Base64Appender appender(out);
  appender.append(bytes);
  appender.finish();
  return out;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(3 * (text.size() / 4) + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return {};
  std::size_t size = std::size_t(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text.size() >= 1 && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

}  // namespace app::lib
