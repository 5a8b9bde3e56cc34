// Reading the end records and the central directory.
#include <algorithm>
#include <array>
#include <limits>

#include "text/utf8.hpp"
#include "zip/archive.hpp"
#include "zip/cp437.hpp"
#include "zip/file.hpp"
#include "zip/little_endian.hpp"
#include "zip/name_index.hpp"

namespace pubcore::zip {
namespace {

// The signatures are written as le32 reads them, so 0x06054b50 stands in the file as the bytes 50
// 4b 05 06.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
// These are the sizes of the fixed parts only. A comment may follow the end record, and a name,
// extra field and comment may follow each central record.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
// The comment length is a 16-bit field, so an end record starts within the last 22 + 65535 = 65557
// bytes of the file.
constexpr std::size_t kMaxComment = 0xFFFF;
// No real book comes near these; refusing more keeps a hostile directory from claiming our memory.
constexpr std::uint64_t kMaxDirectorySize = std::uint64_t{128} << 20;
constexpr std::size_t kMaxEntries = 500'000;

std::string invalid(std::string_view why) { return "invalid ZIP archive: " + std::string(why); }

// Filled from either the plain or the Zip64 end record, widened to 64 bits so that read_directory
// need not know which one it was.
struct EndRecords {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end_position = 0;  // where the directory must end: the (Zip64) end record
};

// Returns the file position of the end record and leaves the bytes it searched in `tail`, so the
// caller can parse the record without a second read. The search runs backwards from the last place
// where 22 bytes still fit. With a 5-byte comment in a 100-byte file, the record is at 73, as 73 +
// 22 + 5 = 100.
std::expected<std::uint64_t, std::string> find_end_record(const File& file, std::vector<std::uint8_t>& tail) {
  if (file.size() < kEndSize) return std::unexpected(invalid("no end of central directory record"));
  const std::uint64_t span = std::min<std::uint64_t>(file.size(), kEndSize + kMaxComment);
  const std::uint64_t start = file.size() - span;
  tail.resize(span);
  if (auto r = file.read_exact(start, tail); !r) return std::unexpected(r.error());
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (le32(tail, at) != kEndSignature) continue;
    // The comment must reach exactly to the end of the file, or this is a stray signature.
    if (at + kEndSize + le16(tail, at + 20) == tail.size()) return start + at;
  }
  // This second pass runs only when no candidate had a fitting comment length. It takes the
  // signature nearest the end of the file.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (le32(tail, at) == kEndSignature) return start + at;  // a comment with a wrong length
  }
  return std::unexpected(invalid("no end of central directory record"));
}

// Fails also for an ordinary archive without Zip64 records. read_end_records decides whether that
// matters.
std::expected<EndRecords, std::string> read_zip64_end(const File& file, std::uint64_t end_at) {
  if (end_at < kLocatorSize) return std::unexpected(invalid("no Zip64 end record locator"));
  std::array<std::uint8_t, kLocatorSize> locator{};
  if (auto r = file.read_exact(end_at - kLocatorSize, locator); !r) return std::unexpected(r.error());
  if (le32(locator, 0) != kZip64LocatorSignature) return std::unexpected(invalid("no Zip64 end record locator"));
  std::uint64_t record_at = le64(locator, 8);
  std::array<std::uint8_t, kZip64EndSize> record{};
  // The bounds are tested before the read, and the signature last, so a wrong position gives false
  // and the fallback below can be tried.
  const auto read_record = [&](std::uint64_t at) {
    return at + kZip64EndSize <= file.size() && file.read_exact(at, record).has_value() &&
           le32(record, 0) == kZip64EndSignature;
  };
  if (!read_record(record_at)) {
    // Data prepended to the archive shifts every offset; the record then sits just before the locator.
    if (end_at < kLocatorSize + kZip64EndSize) return std::unexpected(invalid("no Zip64 end record"));
    // The fallback assumes a record of exactly 56 bytes that touches the locator. The corrected
    // position is also what gets returned as end_position, from which read_directory works out the
    // shift.
    record_at = end_at - kLocatorSize - kZip64EndSize;
    if (!read_record(record_at)) return std::unexpected(invalid("no Zip64 end record"));
  }
  return EndRecords{le64(record, 32), le64(record, 40), le64(record, 48), record_at};
}

std::expected<EndRecords, std::string> read_end_records(const File& file) {
  std::vector<std::uint8_t> tail;
  auto end_at = find_end_record(file, tail);
  if (!end_at) return std::unexpected(end_at.error());
  // The position found is relative to the file, while `tail` begins at file size minus tail size,
  // so that start is subtracted to get an index into the buffer.
  const std::span<const std::uint8_t> end(tail.data() + (*end_at - (file.size() - tail.size())), kEndSize);
  EndRecords dir{le16(end, 10), le32(end, 12), le32(end, 16), *end_at};
  // A saturated field says that the real value is in the Zip64 record. Then a missing Zip64 record
  // is an error; otherwise the plain values stand.
  const bool wants_zip64 = le16(end, 10) == 0xFFFF || le32(end, 12) == 0xFFFFFFFF || le32(end, 16) == 0xFFFFFFFF;
  auto zip64 = read_zip64_end(file, *end_at);
  // A Zip64 record that is found wins even when no plain field is saturated.
  if (zip64) return *zip64;
  if (wants_zip64) return std::unexpected(zip64.error());
  return dir;
}

// Values of the Zip64 extra field replace the 32-bit fields that are saturated, in this order.
void apply_zip64_extra(std::span<const std::uint8_t> extra, Entry& entry, bool usize_full, bool csize_full,
                       bool offset_full) {
  // The extra field is a chain of blocks, each a 2-byte id, a 2-byte length and the data. A block
  // that claims more than is left ends the walk and leaves the entry as it was.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(extra, at);
    const std::size_t length = le16(extra, at + 2);
    if (at + 4 + length > extra.size()) return;
    if (id == 0x0001) {
      std::size_t field = at + 4;
      const std::size_t limit = at + 4 + length;
      // Values are present only for saturated fields, so an unwanted one must not advance `field`.
      // If only the uncompressed size and the offset are saturated, the first 8 bytes are the size
      // and the next 8 the offset.
      const auto take = [&](bool wanted, std::uint64_t& value) {
        if (!wanted || field + 8 > limit) return;
        value = le64(extra, field);
        field += 8;
      };
      take(usize_full, entry.uncompressed_size);
      take(csize_full, entry.compressed_size);
      take(offset_full, entry.local_header_offset);
      return;
    }
    at += 4 + length;
  }
}

std::string decode_name(const std::string& raw, bool utf8) {
  return utf8 ? text::lossy_utf8(raw) : decode_cp437(raw);
}

// Appends one entry for each central record, in directory order. The walk ends at the first
// position without a central signature or without room for a fixed part, so other data after the
// records is ignored.
std::expected<void, std::string> parse_directory(std::span<const std::uint8_t> central, std::uint64_t declared_count,
                                                std::uint64_t shift, Directory& directory) {
  std::size_t at = 0;
  while (at + kCentralSize <= central.size() && le32(central, at) == kCentralSignature) {
    if (directory.entries.size() == kMaxEntries) return std::unexpected(invalid("too many entries"));
    const std::size_t name_length = le16(central, at + 28);
    const std::size_t extra_length = le16(central, at + 30);
    const std::size_t comment_length = le16(central, at + 32);
    const std::size_t record = kCentralSize + name_length + extra_length + comment_length;
    // This must precede the name and extra field reads below, which rely on the whole record lying
    // inside the buffer.
    if (at + record > central.size()) return std::unexpected(invalid("truncated central directory entry"));
    Entry entry;
    entry.flags = le16(central, at + 8);
    entry.method = le16(central, at + 10);
    entry.crc32 = le32(central, at + 16);
    entry.compressed_size = le32(central, at + 20);
    entry.uncompressed_size = le32(central, at + 24);
    entry.local_header_offset = le32(central, at + 42);
    entry.raw_name.assign(reinterpret_cast<const char*>(central.data() + at + kCentralSize), name_length);
    // The three flags are computed from the raw 32-bit fields before the call, so replacing one
    // value cannot change whether the next is expected.
    apply_zip64_extra(central.subspan(at + kCentralSize + name_length, extra_length), entry,
                      entry.uncompressed_size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                      entry.local_header_offset == 0xFFFFFFFF);
    // The shift is added after the Zip64 values are in place. Added earlier, it would be lost when
    // a 64-bit offset overwrote the field, and it would hide the saturated value.
    entry.local_header_offset += shift;
    entry.name = decode_name(entry.raw_name, entry.utf8_flag());
    // The test is made on the decoded name, so a CP437 name counts by its converted form.
    if (std::ranges::any_of(entry.name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      directory.non_ascii_names = true;
    }
    directory.entries.push_back(std::move(entry));
    at += record;
  }
  // Counts above 0xFFFF wrap in archives written without Zip64; the records themselves decide.
  if (directory.entries.size() < declared_count && declared_count < 0xFFFF) {
    return std::unexpected(invalid("central directory holds fewer entries than announced"));
  }
  return {};
}

// Finds, reads, parses and indexes the directory, and stamps it with the file's identity, which
// Archive::open later compares before reusing it.
std::expected<std::shared_ptr<const Directory>, std::string> read_directory(const File& file) {
  auto dir = read_end_records(file);
  if (!dir) return std::unexpected(dir.error());
  if (dir->size > kMaxDirectorySize) return std::unexpected(invalid("central directory too large"));
  // Bytes before the archive (a self-extractor stub) move the directory; find it where it must end.
  std::uint64_t shift = 0;
  if (dir->offset + dir->size != dir->end_position) {
    if (dir->size > dir->end_position) return std::unexpected(invalid("central directory outside the file"));
    // The directory is taken to end right at the end record. With 100 bytes prepended, offset
    // 1000, size 200 and end position 1300, it really starts at 1100, so the shift is 100, and
    // every local header offset moves by the same amount.
    const std::uint64_t actual = dir->end_position - dir->size;
    if (actual < dir->offset) return std::unexpected(invalid("central directory outside the file"));
    shift = actual - dir->offset;
  }
  std::vector<std::uint8_t> central(static_cast<std::size_t>(dir->size));
  if (auto r = file.read_exact(dir->offset + shift, central); !r) {
    return std::unexpected(invalid("central directory outside the file"));
  }
  auto directory = std::make_shared<Directory>();
  directory->file = file.identity();
  if (auto r = parse_directory(central, dir->entries, shift, *directory); !r) return std::unexpected(r.error());
  index_names(*directory);
  return directory;
}

}  // namespace

std::expected<Archive, std::string> Archive::open(const std::filesystem::path& path) {
  auto file = File::open(path);
  if (!file) return std::unexpected(file.error());
  return open(std::move(*file));
}

// The known directory is used only if its identity equals that of the file just opened. Otherwise,
// or when it is null, the directory is read from this same handle, so entries and data come from
// one open file.
std::expected<Archive, std::string> Archive::open(File file, std::shared_ptr<const Directory> known) {
  if (!known || known->file != file.identity()) {
    auto directory = read_directory(file);
    if (!directory) return std::unexpected(directory.error());
    known = std::move(*directory);
  }
  return Archive(std::make_shared<const File>(std::move(file)), std::move(known));
}

std::vector<std::string> Archive::names() const {
  std::vector<std::string> out;
  out.reserve(entries().size());
  for (const auto& entry : entries()) out.push_back(entry.name);
  return out;
}

// A size above the cap counts as 0 and is not cut down to the cap: with a cap of 100, a size of
// 100 gives 100 and 101 gives 0.
std::uint64_t Archive::countable_size(std::size_t index, std::uint64_t cap) const {
  const std::uint64_t size = declared_size(index);
  return size > cap ? 0 : size;
}

}  // namespace pubcore::zip
