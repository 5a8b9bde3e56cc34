/*
 * Looks up and reads entries by name, either in an archive already open or from a path. The path
 * functions open the archive anew on each call and return the first error unchanged, whether from
 * opening, lookup or reading.
 */
#include "zip/package_entry.hpp"

namespace pubcore::zip {

std::expected<std::size_t, std::string> find_entry_index(const Archive& archive, std::string_view name) {
  return archive.find(name);
}

std::expected<Bytes, std::string> read_entry(const Archive& archive, std::string_view name, std::uint64_t cap) {
  return archive.read(name, cap);
}

std::expected<Bytes, std::string> read_package_entry(const Archive& archive, std::string_view name,
                                                     std::uint64_t cap) {
  return read_entry(archive, name, cap);
}

std::expected<RangeEntry, std::string> open_range_entry(Archive archive, std::string_view name) {
  auto index = archive.find(name);
  if (!index) return std::unexpected(index.error());
  // The entry must open for reading, as the range reads that follow will need.
  if (auto data = archive.readable_data_offset(*index); !data) return std::unexpected(data.error());
  // Taken before the archive is moved into the result, since the moved-from object must not be
  // asked afterwards.
  const std::uint64_t size = archive.declared_size(*index);
  return RangeEntry{std::move(archive), *index, size};
}

// Goes through open_range_entry, so an entry that cannot be opened for reading gives an error
// rather than a size. The size is the declared one; no content is decoded here to confirm it.
std::expected<std::uint64_t, std::string> entry_size(const std::filesystem::path& path, std::string_view name) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error());
  auto entry = open_range_entry(std::move(*archive), name);
  if (!entry) return std::unexpected(entry.error());
  return entry->size;
}

std::expected<Bytes, std::string> read_entry_range(const std::filesystem::path& path, std::string_view name,
                                                   std::uint64_t start, std::uint64_t len) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error());
  auto index = archive->find(name);
  if (!index) return std::unexpected(index.error());
  // `start` and `len` are passed on as given; this function does not compare them with the entry's
  // size.
  return archive->read_range(*index, start, len);
}

}  // namespace pubcore::zip
