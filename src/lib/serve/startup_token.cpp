/*
 * Hashes with SHA-256 to make two names: a token that stays the same for the whole process and
 * forms the first path segment of the reader URL, and a key for a book file. The token mixes
 * clock, process, thread and random bytes; the key depends on path, size and sampled content, so
 * equal input gives an equal key in any run.
 */
#include "lib/serve/startup_token.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

#include <openssl/rand.h>

#include "lib/base/sha256.hpp"
#include "lib/base/text_forms.hpp"

namespace app::lib {
namespace {

// Lowest byte first; places beyond the width of T stay zero, so the 64-bit clock in 16 bytes ends
// in eight zeros.
template <std::size_t N, class T>
std::array<std::uint8_t, N> little_endian(T value) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N && i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

std::string make_startup_token() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const auto clock = static_cast<std::uint64_t>(nanos < 0 ? 0 : nanos);
  // Time, pid and thread id alone can be guessed; the random bytes make the token unguessable.
  std::array<std::uint8_t, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("secure random source unavailable");

  Sha256 h;
  h.update(little_endian<16>(clock));
  h.update(little_endian<4>(static_cast<std::uint32_t>(::getpid())));
  h.update("ThreadId(" + std::to_string(::gettid()) + ")");
  h.update(random);
  return h.hex().substr(0, 32);
}

const std::string& startup_token() {
  // If making the token throws, the static stays unset and the next call tries again.
  static const std::string token = make_startup_token();
  return token;
}

std::string reader_base_url() { return "http://epub.localhost/" + startup_token() + "/"; }

std::string book_key(const std::filesystem::path& path) {
  constexpr std::uint64_t kEdge = 64 * 1024;
  std::uint64_t size = 0;
  Sha256 content;
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (in && !ec) {
    size = length;
    std::vector<char> buffer(static_cast<std::size_t>(std::min(size, kEdge)));
    const auto take = [&](std::uint64_t offset, std::uint64_t count) {
      buffer.resize(static_cast<std::size_t>(count));
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(buffer.data(), static_cast<std::streamsize>(count));
      // Hashes gcount() bytes, not count, so a short read adds no stale buffer content.
      content.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount())));
    };
    // A 200000-byte file is hashed as bytes 0 to 65535 and 134464 to 199999; at 131072 or less the
    // two edges would meet or overlap, so one read takes it all.
    if (size <= 2 * kEdge) {
      take(0, size);
    } else {
      take(0, kEdge);
      take(size - kEdge, kEdge);
    }
  }
  const std::string text = path_text(path) + "|" + std::to_string(size) + "|" + content.hex();
  return sha256_hex(text).substr(0, 16);
}

}  // namespace app::lib
