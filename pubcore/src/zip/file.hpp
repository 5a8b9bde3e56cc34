#pragma once
// A read-only file handle for positioned reads; closed when it goes out of scope.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pubcore::zip {

// What tells one state of a file from another without reading it: the file it is (device and inode) and
// its size and last modification and status change, to the nanosecond. A file replaced by a rename is
// another inode; one rewritten or truncated in place has a new change time (and usually a new size).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  // Error: the operating system's text, "{message} (os error {code})".
  static std::expected<File, std::string> open(const std::filesystem::path& path);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::uint64_t size() const { return identity_.size; }
  // As fstat gave it when the file was opened.
  const FileIdentity& identity() const { return identity_; }
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Exactly out.size() bytes at `offset`, or an error.
  std::expected<void, std::string> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  File(int fd, const FileIdentity& identity) : fd_(fd), identity_(identity) {}
  int fd_ = -1;
  FileIdentity identity_;
};

}  // namespace pubcore::zip
