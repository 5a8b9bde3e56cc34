// The ZIP reader over any bytes: the central directory, name lookup, whole reads under a cap and ranges.

#include <algorithm>
#include <cstdint>

#include "memory_file.hpp"
#include "zip/archive.hpp"
#include "zip/package_entry.hpp"

namespace {

constexpr std::size_t kEntriesTried = 64;
constexpr std::uint64_t kReadCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  const auto& path = file.write({data, size});
  auto archive = pubcore::zip::Archive::open(path);
  if (!archive) return 0;
  const std::size_t count = std::min(archive->size(), kEntriesTried);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& entry = archive->entry(i);
    // Lookup by the decoded name must find an entry of that name (the first one, in directory order).
    const auto found = archive->find(entry.name);
    if (!found || archive->entry(*found).name != entry.name) __builtin_trap();
    (void)archive->find(entry.raw_name);
    if (auto bytes = archive->read(i, kReadCap); bytes && bytes->size() > kReadCap) __builtin_trap();
    const std::uint64_t start = entry.uncompressed_size / 2;
    if (auto part = archive->read_range(i, start, 4096); part && part->size() > 4096) __builtin_trap();
    (void)pubcore::zip::entry_size(path, entry.name);
  }
  return 0;
}
