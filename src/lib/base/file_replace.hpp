#pragma once
// Replacing a file's whole content so that a crash never leaves it cut: the bytes go to a temporary
// file beside it, which is then moved over it.

#include <expected>
#include <filesystem>
#include <cstdint>
#include <span>
#include <string>

namespace app::lib {

struct ReplaceOptions {
  // Temporary file; empty: a unique name beside the target ending in ".part" (so start-up removes strays).
  std::filesystem::path temp;
  // Flush the file to disk before the move and the folder after it.
  bool durable = false;
};

// Errors are the system's texts ("{message} (os error {code})").
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::span<const char> bytes,
                                              const ReplaceOptions& options = {});

// The whole file; errors as above. `limit`: a larger file fails with EFBIG's text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                        std::uint64_t limit = UINT64_MAX);

}  // namespace app::lib
