/*
 * Holds one anonymous memory file, rewritten in place for each input and reopened through its
 * /proc/self/fd path while the descriptor lives.
 */
#include "memory_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

MemoryFile::MemoryFile() : fd_(memfd_create("fuzz-input", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
  if (fd_ < 0) std::abort();
}

MemoryFile::~MemoryFile() { ::close(fd_); }

const std::filesystem::path& MemoryFile::write(std::span<const std::uint8_t> bytes) {
  // Without this, a shorter input would keep the tail of a longer earlier one.
  if (::ftruncate(fd_, 0) != 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return path_;
}

}  // namespace fuzz
