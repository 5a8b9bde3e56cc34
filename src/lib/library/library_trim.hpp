#pragma once
// The library's size limit: after a book is added, the oldest books go until the rest fits.

#include <cstdint>
#include <filesystem>
#include <span>

namespace app::lib {

// The library keeps its newest books up to this many bytes (2 GiB).
inline constexpr std::uint64_t kLibraryLimit = 2147483648ull;

// Deletes the oldest files of the books folder (with their sidecars) beyond `limit` bytes, newest first,
// never the files in `keep`. Directories, symbolic links and sidecars are not books here.
void trim_library(const std::filesystem::path& books, std::uint64_t limit,
                  std::span<const std::filesystem::path> keep);

}  // namespace app::lib
