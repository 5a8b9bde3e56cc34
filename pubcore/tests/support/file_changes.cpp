/*
 * Changes a file on disk while a reader may hold it open, either by putting another file under its
 * name or by overwriting its bytes.
 */
#include "support/file_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace pubcore::test_support {

void replace_by_rename(const std::filesystem::path& path, std::string_view bytes) {
  auto next = path;
  // Appends to the file name, so the new file lies in the same folder and the rename stays within
  // one file system.
  next += ".next";
  std::ofstream(next, std::ios::binary) << bytes;
  std::filesystem::rename(next, path);
}

void rewrite_in_place(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  struct stat info {};
  const bool stated = ::fstat(fd, &info) == 0;
  ::close(fd);
  if (!written || !stated) throw std::runtime_error("cannot rewrite " + path.string());
  timespec times[2] = {info.st_atim, info.st_mtim};
  // A full second carries over, since utimensat rejects a nanosecond value of 1,000,000,000.
  if (++times[1].tv_nsec == 1'000'000'000) times[1] = {times[1].tv_sec + 1, 0};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot touch " + path.string());
}

}  // namespace pubcore::test_support
