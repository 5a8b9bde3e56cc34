#include "zip/archive_cache.hpp"

namespace pubcore::zip {

ArchiveCache& ArchiveCache::operator=(const ArchiveCache& other) {
  if (this != &other) {
    auto directory = other.current();
    std::lock_guard lock(mutex_);
    directory_ = std::move(directory);
  }
  return *this;
}

std::shared_ptr<const Directory> ArchiveCache::current() const {
  std::lock_guard lock(mutex_);
  return directory_;
}

std::expected<Archive, std::string> ArchiveCache::open(const std::filesystem::path& path) const {
  auto file = File::open(path);
  if (!file) {
    std::lock_guard lock(mutex_);
    directory_.reset();
    return std::unexpected(file.error());
  }
  // The directory is read, when it must be, outside the lock.
  auto archive = Archive::open(std::move(*file), current());
  std::lock_guard lock(mutex_);
  if (archive) {
    directory_ = archive->directory();
  } else {
    directory_.reset();  // the file is no archive now; nothing of its earlier state is kept
  }
  return archive;
}

void ArchiveCache::keep(const Archive& archive) const {
  std::lock_guard lock(mutex_);
  directory_ = archive.directory();
}

}  // namespace pubcore::zip
