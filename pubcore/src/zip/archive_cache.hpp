#pragma once
// A package's directory kept between reads of it. Every read opens the file again, as the reader must
// answer for the file as it is now; the directory read before serves only while the file is in the
// state it was read from (same device, inode, size, modification and change times, to the nanosecond),
// so an unchanged file costs an open and an fstat, and a replaced, rewritten or truncated one has its
// directory read afresh. No handle is kept between reads.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "zip/archive.hpp"

namespace pubcore::zip {

class ArchiveCache {
 public:
  ArchiveCache() = default;
  // A copy keeps the directory too; only a directory whose file state matches is ever used.
  ArchiveCache(const ArchiveCache& other) : directory_(other.current()) {}
  ArchiveCache& operator=(const ArchiveCache& other);

  // The archive of the file at `path` as it is now. Errors as Archive::open.
  std::expected<Archive, std::string> open(const std::filesystem::path& path) const;
  // Keeps the directory of an archive opened elsewhere (the one a book was loaded from).
  void keep(const Archive& archive) const;

 private:
  std::shared_ptr<const Directory> current() const;

  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Directory> directory_;
};

}  // namespace pubcore::zip
