#pragma once
// A file descriptor owned by one object, and writing a whole buffer to one.

#include <span>
#include <utility>

namespace app::lib {

// Closed when it goes, or earlier by close(), which reports whether the system took the close.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // True when there was nothing to close or the close succeeded (errno tells why not).
  bool close();

 private:
  int fd_;
};

// Writes every byte, again after an interruption; false when the system refuses (errno tells why) or
// takes nothing.
bool write_all(int fd, std::span<const char> bytes);
// The same over a socket, without the signal a closed peer would raise.
bool send_all(int fd, std::span<const char> bytes);

}  // namespace app::lib
