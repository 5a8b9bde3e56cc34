#pragma once
// Sequential, bounded reading of one entry's content: never more than its declared size (more data
// is a corrupt entry), CRC-32 checked when the compressed stream ends.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "zip/archive.hpp"
#include "zip/decoder.hpp"
#include "zip/file.hpp"

namespace pubcore::zip {

// The start of an entry's data, from its local header; checks the data lies inside the file.
std::expected<std::uint64_t, std::string> locate_data(const File& file, const Entry& entry);
// The same, after checking that the entry can be opened for reading at all (not encrypted, a known method).
std::expected<std::uint64_t, std::string> locate_readable(const File& file, const Entry& entry);

class EntryReader {
 public:
  // Locates the data in the archive's file and starts the decoder. Errors are the reason alone
  // (callers add "entry '{}' not found: ").
  static std::expected<EntryReader, std::string> open(std::shared_ptr<const File> file, const Entry& entry);

  // Up to out.size() bytes; 0 at the end of the content.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);
  // Reads and drops up to `count` bytes; returns how many there were.
  std::expected<std::uint64_t, std::string> skip(std::uint64_t count);

 private:
  EntryReader(std::shared_ptr<const File> file, const Entry& entry) : file_(std::move(file)), entry_(&entry) {}
  std::expected<std::size_t, std::string> finish();
  std::string corrupt(std::string_view why) const;

  std::shared_ptr<const File> file_;  // the decoder's source points at it
  const Entry* entry_;
  std::unique_ptr<Decoder> decoder_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
};

}  // namespace pubcore::zip
