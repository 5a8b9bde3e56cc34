#pragma once
// A read-only file handle for positioned reads; closed when it goes out of scope.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pubcore::zip {

class File {
 public:
  // Error: the operating system's text, "{message} (os error {code})".
  static std::expected<File, std::string> open(const std::filesystem::path& path);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::uint64_t size() const { return size_; }
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Exactly out.size() bytes at `offset`, or an error.
  std::expected<void, std::string> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  File(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace pubcore::zip
