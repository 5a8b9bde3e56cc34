/*
 * Makes the per-process token with its reader URL, and a book key that comes from the file's path,
 * size and modification time without reading its content. Both are shortened SHA-256 hex texts;
 * the token is cached after its first use, while the key asks the file system again at each call.
 */
#include "lib/startup_token.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include <openssl/rand.h>

#include "lib/sha256.hpp"
#include "lib/text_forms.hpp"

namespace app::lib {
namespace {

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
  // A clock set before 1970 counts as 0 instead of wrapping to a huge unsigned value.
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
  // A throw while making the token leaves the static unset, so a later call starts over.
  static const std::string token = make_startup_token();
  return token;
}

std::string reader_base_url() { return "http://epub.localhost/" + startup_token() + "/"; }

std::string book_key(const pubcore::epub::Book& book) {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  struct stat st {};
  // When stat fails, size and time stay 0 and the key rests on the path alone, as "{path}|0|0".
  if (::stat(book.source.path.c_str(), &st) == 0) {
    size = static_cast<std::uint64_t>(st.st_size);
    seconds = st.st_mtim.tv_sec < 0 ? 0 : st.st_mtim.tv_sec;
  }
  const std::string text = path_text(book.source.path) + "|" + std::to_string(size) + "|" + std::to_string(seconds);
  return sha256_hex(text).substr(0, 16);
}

}  // namespace app::lib
