/*
 * Opens regular reads on a file descriptor and owns it until destruction. The identity is taken by
 * fstat on the open descriptor, so it describes the very file that is read, even if the path is
 * replaced meanwhile. Reads carry their own offset and leave no position behind.
 */
#include "zip/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/os_error.hpp"

namespace pubcore::zip {

std::expected<File, std::string> File::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::last_os_error_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close() may change errno, so the fstat error is saved first.
    const int code = errno;
    ::close(fd);
    return std::unexpected(text::os_error_text(code));
  }
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(text::os_error_text(EISDIR));
  }
  return File(fd, FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                               static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                               info.st_ctim.tv_sec, info.st_ctim.tv_nsec});
}

// The -1 left behind keeps the moved-from object from closing the descriptor too.
File::File(File&& other) noexcept : fd_(other.fd_), identity_(other.identity_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    identity_ = other.identity_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> File::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may deliver less than asked, so the loop goes on from offset + done until the span is
    // full or the file ends.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(text::last_os_error_text());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, std::string> File::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  auto n = read_at(offset, out);
  if (!n) return std::unexpected(n.error());
  if (*n != out.size()) return std::unexpected("unexpected end of file");
  return {};
}

}  // namespace pubcore::zip
