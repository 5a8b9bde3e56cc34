#pragma once
// The fuzz input as a file the code under test can open by path, kept in memory (no disk traffic per run).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace fuzz {

class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the content and returns a path that opens it.
  const std::filesystem::path& write(std::span<const std::uint8_t> bytes);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace fuzz
