// Whole and ranged reads of entries.
#include <algorithm>

#include "zip/archive.hpp"
#include "zip/entry_reader.hpp"
#include "zip/file.hpp"

namespace pubcore::zip {
namespace {

// The first reservation trusts the declared size only this far.
constexpr std::uint64_t kInitialReserve = 16 << 20;
// The output grows by at most this much ahead of the data, so a large declared size alone does not
// claim the memory.
constexpr std::size_t kChunk = 256 * 1024;

std::string not_found(const Entry& entry, const std::string& why) {
  return "entry '" + entry.name + "' not found: " + why;
}

std::string too_large(const Entry& entry, std::uint64_t cap) {
  return "entry '" + entry.name + "' is too large: " + std::to_string(entry.uncompressed_size) +
         " bytes declared, the limit is " + std::to_string(cap) + " bytes";
}

// Reads until `limit` bytes are there or the reader returns 0, so the result may be shorter than
// `limit`. `declared` affects only the first reservation. With a limit of 600 KiB the requests are
// for 256, 256 and 88 KiB if each is filled. A limit of 0 never calls the reader.
std::expected<Bytes, std::string> read_all(EntryReader& reader, std::uint64_t declared, std::uint64_t limit) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(std::min({declared, limit, kInitialReserve})));
  std::size_t used = 0;
  while (used < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - used));
    out.resize(used + want);
    auto n = reader.read(std::span(out).subspan(used, want));
    if (!n) return std::unexpected(n.error());
    used += *n;
    if (*n == 0) break;
  }
  // The last chunk may be only partly filled, so the unused bytes are cut off.
  out.resize(used);
  return out;
}

}  // namespace

std::expected<Bytes, std::string> Archive::read(std::size_t index, std::uint64_t cap) const {
  const Entry& e = entry(index);
  // A declared size beyond the cap fails before any decoding, so a zip bomb costs nothing.
  if (e.uncompressed_size > cap) return std::unexpected(too_large(e, cap));
  auto reader = EntryReader::open(file_, e);
  if (!reader) return std::unexpected(not_found(e, reader.error()));
  auto bytes = read_all(*reader, e.uncompressed_size, e.uncompressed_size);
  if (!bytes) return bytes;
  // One more read past the declared size, into a byte of its own so the content's buffer keeps its size:
  // the reader sees the end, refuses data beyond the declared size and checks the CRC.
  std::uint8_t beyond = 0;
  // A failure here discards the content already decoded, so the caller never gets bytes that
  // failed the final check.
  if (auto end = reader->read(std::span(&beyond, 1)); !end) return std::unexpected(end.error());
  return bytes;
}

std::expected<Bytes, std::string> Archive::read(std::string_view name, std::uint64_t cap) const {
  auto index = find(name);
  if (!index) return std::unexpected(index.error());
  return read(*index, cap);
}

// A stored entry is read straight from its place in the file. A compressed one has no random
// access, so it is decoded from its beginning and the first `start` bytes are dropped, which makes
// a late range cost more than an early one.
std::expected<Bytes, std::string> Archive::read_range(std::size_t index, std::uint64_t start,
                                                      std::uint64_t len) const {
  const Entry& e = entry(index);
  if (e.is_stored()) {
    auto data = locate_readable(*file_, e);
    if (!data) return std::unexpected(not_found(e, data.error()));
    const std::uint64_t size = std::min(e.compressed_size, e.uncompressed_size);
    // Clamping the start first keeps the subtraction below from wrapping, and start + len is never
    // formed, so it cannot overflow. For size 100, start 90 and len 50, the count is 10; for start
    // 200 it is 0 and the result is empty.
    const std::uint64_t from = std::min(start, size);
    const std::uint64_t count = std::min(len, size - from);
    if (count > kEntryCap) return std::unexpected("range of entry '" + e.name + "' is too large");
    Bytes out(static_cast<std::size_t>(count));
    if (auto r = file_->read_exact(*data + from, out); !r) return std::unexpected(r.error());
    return out;
  }
  // The whole entry is held to the cap, not just the range, as everything before the range must be
  // decoded too.
  if (e.uncompressed_size > kEntryCap) return std::unexpected(too_large(e, kEntryCap));
  auto reader = EntryReader::open(file_, e);
  if (!reader) return std::unexpected(not_found(e, reader.error()));
  auto skipped = reader->skip(start);
  if (!skipped) return std::unexpected(skipped.error());
  // A start beyond the end gives an empty result, as it does for stored entries.
  if (*skipped < start) return Bytes{};
  return read_all(*reader, len, len);
}

std::expected<std::uint64_t, std::string> Archive::data_offset(std::size_t index) const {
  auto data = locate_data(*file_, entry(index));
  if (!data) return std::unexpected(not_found(entry(index), data.error()));
  return *data;
}

// Goes through locate_readable, as stored ranges in read_range do, where data_offset uses
// locate_data.
std::expected<std::uint64_t, std::string> Archive::readable_data_offset(std::size_t index) const {
  auto data = locate_readable(*file_, entry(index));
  if (!data) return std::unexpected(not_found(entry(index), data.error()));
  return *data;
}

}  // namespace pubcore::zip
