#pragma once
// A ZIP archive read from a file: its central directory, name lookup and bounded entry reads.
// An Archive keeps its file open for as long as it (or a copy of it) lives, and every read goes through
// that one handle; the directory it read can serve a later opening of the same, unchanged file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zip/file.hpp"

namespace pubcore::zip {

using Bytes = std::vector<std::uint8_t>;

// No entry is ever read into memory beyond this; XML callers pass a smaller cap.
inline constexpr std::uint64_t kEntryCap = std::uint64_t{1} << 30;  // 1 GiB

// Compression methods as the ZIP format numbers them.
namespace method {
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kDeflate64 = 9;
inline constexpr std::uint16_t kBzip2 = 12;
inline constexpr std::uint16_t kLzma = 14;
inline constexpr std::uint16_t kZstd = 93;
inline constexpr std::uint16_t kXz = 95;
inline constexpr std::uint16_t kPpmd = 98;
}  // namespace method

struct Entry {
  std::string name;      // UTF-8 (lossy) when general-purpose bit 11 is set, else decoded from code page 437
  std::string raw_name;  // the name bytes exactly as the central directory stores them
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // general-purpose bit flags
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;  // as declared; never trusted beyond bounds checks
  std::uint64_t local_header_offset = 0;

  bool utf8_flag() const { return (flags & 0x0800) != 0; }
  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool is_stored() const { return method == method::kStored; }
};

// What an archive's central directory says, with the lookup tables built from it: read once from a file
// and shared, unchanged, by every Archive over that same state of the file.
struct Directory {
  Directory() = default;
  Directory(const Directory&) = delete;  // the tables below point into `entries`
  Directory& operator=(const Directory&) = delete;

  FileIdentity file;  // the state of the file it was read from
  std::vector<Entry> entries;
  bool non_ascii_names = false;
  // Built once, so a publication naming many entries costs no scan per name: exact name -> first index;
  // the NFC form of a name that is not in NFC already -> first such index; legacy-decoded NFC name ->
  // indices in directory order.
  std::unordered_map<std::string_view, std::size_t> by_name;
  std::unordered_map<std::string, std::size_t> by_nfc_name;
  std::unordered_map<std::string, std::vector<std::size_t>> by_legacy_name;
};

class Archive {
 public:
  // Opens the file and reads the end records (Zip64 included) and the central directory.
  static std::expected<Archive, std::string> open(const std::filesystem::path& path);
  // The archive of a file already open. `known` is a directory read before: it is taken when it was read
  // from the file in the state it is now (FileIdentity), else the directory is read from the file.
  static std::expected<Archive, std::string> open(File file, std::shared_ptr<const Directory> known = nullptr);

  // The directory, to be handed to a later open() of the same file.
  const std::shared_ptr<const Directory>& directory() const { return directory_; }

  // Entries in central-directory order; an entry is named by its index in this list.
  const std::vector<Entry>& entries() const { return directory_->entries; }
  std::size_t size() const { return entries().size(); }
  const Entry& entry(std::size_t index) const { return entries().at(index); }
  // Decoded names in directory order.
  std::vector<std::string> names() const;
  // True when some decoded name holds a byte of 0x80 or above.
  bool has_non_ascii_names() const { return directory_->non_ascii_names; }

  // Lookup by exact name, then NFC-equal name, then (only with non-ASCII names) raw name bytes
  // decoded as EUC-KR or by a byte-order mark. Error: "entry '{name}' not found".
  std::expected<std::size_t, std::string> find(std::string_view name) const;

  // Whole content, bounded by the declared size and by `cap`; CRC-32 checked at the end.
  std::expected<Bytes, std::string> read(std::size_t index, std::uint64_t cap = kEntryCap) const;
  // find() then read(); errors as find(), or "entry '{name}' not found: {reason}" when it cannot be opened.
  std::expected<Bytes, std::string> read(std::string_view name, std::uint64_t cap = kEntryCap) const;
  // At most `len` bytes of the content from `start`. Stored entries read only those bytes (no CRC check);
  // compressed entries are decoded up to the end of the range. Empty when `start` is at or past the end.
  std::expected<Bytes, std::string> read_range(std::size_t index, std::uint64_t start, std::uint64_t len) const;

  // Declared uncompressed size.
  std::uint64_t declared_size(std::size_t index) const { return entry(index).uncompressed_size; }
  // Declared size for counting (positions): 0 when it exceeds `cap`, so a lying header cannot inflate counts.
  std::uint64_t countable_size(std::size_t index, std::uint64_t cap = kEntryCap) const;
  bool is_stored(std::size_t index) const { return entry(index).is_stored(); }
  // File offset of the entry's data, found from its local header.
  std::expected<std::uint64_t, std::string> data_offset(std::size_t index) const;
  // The same, after checking that the entry opens for reading (not encrypted, a known method); errors
  // "entry '{name}' not found: {reason}".
  std::expected<std::uint64_t, std::string> readable_data_offset(std::size_t index) const;

 private:
  Archive(std::shared_ptr<const File> file, std::shared_ptr<const Directory> directory)
      : file_(std::move(file)), directory_(std::move(directory)) {}
  std::shared_ptr<const File> file_;
  std::shared_ptr<const Directory> directory_;
};

}  // namespace pubcore::zip
