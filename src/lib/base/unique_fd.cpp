/*
 * Closes owned descriptors and writes whole buffers, with one retry loop serving both files and
 * sockets.
 */
#include "lib/base/unique_fd.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace app::lib {
namespace {

// Each call gets what is left: if 4 of 10 bytes are taken, the next call offers 6. An empty buffer
// succeeds without a call.
template <class Write>
bool write_each(std::span<const char> bytes, Write write) {
  while (!bytes.empty()) {
    const ssize_t n = write(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool UniqueFd::close() {
  // The descriptor is forgotten before closing, so even a failed close isn't repeated on a number
  // that may since have been reused.
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0;
}

bool write_all(int fd, std::span<const char> bytes) {
  return write_each(bytes, [fd](std::span<const char> rest) { return ::write(fd, rest.data(), rest.size()); });
}

bool send_all(int fd, std::span<const char> bytes) {
  return write_each(bytes, [fd](std::span<const char> rest) { return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

}  // namespace app::lib
