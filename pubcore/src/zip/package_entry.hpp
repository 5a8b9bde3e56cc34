#pragma once
// Package entry access by the names publications use: lookup, whole reads, sizes and byte ranges.
// The path-based operations open the package on every call and keep nothing open.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zip/archive.hpp"

namespace pubcore::zip {

// Index of the entry named `name` (exact, NFC, legacy raw names). Error: "entry '{}' not found".
std::expected<std::size_t, std::string> find_entry_index(const Archive& archive, std::string_view name);

// Whole uncompressed content of the named entry, at most `cap` bytes.
std::expected<Bytes, std::string> read_entry(const Archive& archive, std::string_view name,
                                             std::uint64_t cap = kEntryCap);
// The same as read_entry; the name under which EPUB opening reads entries.
std::expected<Bytes, std::string> read_package_entry(const Archive& archive, std::string_view name,
                                                     std::uint64_t cap = kEntryCap);

// The named entry of an open package, checked to open for reading, kept with its archive for the range
// reads that follow.
struct RangeEntry {
  Archive archive;
  std::size_t index = 0;
  std::uint64_t size = 0;  // declared uncompressed size
};
std::expected<RangeEntry, std::string> open_range_entry(Archive archive, std::string_view name);

// Declared uncompressed size of the named entry of the package at `path`.
std::expected<std::uint64_t, std::string> entry_size(const std::filesystem::path& path, std::string_view name);

// At most `len` bytes of the named entry's content from `start`; empty when `start` is at or past the end.
std::expected<Bytes, std::string> read_entry_range(const std::filesystem::path& path, std::string_view name,
                                                   std::uint64_t start, std::uint64_t len);

}  // namespace pubcore::zip
