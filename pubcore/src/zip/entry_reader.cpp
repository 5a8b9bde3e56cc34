/*
 * Finds an entry's compressed data and reads its content in order while checking it.
 * EntryReader::open validates the entry and local header, then starts a decoder on the data. Each
 * read() passes decoded bytes through the running CRC and counts them in produced_; once the
 * declared size is reached or the decoder ends, finish() gives the verdict.
 */
#include "zip/entry_reader.hpp"

#include <array>
#include <algorithm>
#include <vector>

#include <zlib.h>

#include "zip/little_endian.hpp"

namespace pubcore::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalSize = 30;

std::uint32_t update_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // zlib takes the length as a uInt, so large spans go in pieces of at most 1 GiB: 2.5 GiB takes
    // three rounds.
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), n));
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace

std::expected<std::uint64_t, std::string> locate_data(const File& file, const Entry& entry) {
  std::array<std::uint8_t, kLocalSize> header{};
  if (entry.local_header_offset > file.size() || !file.read_exact(entry.local_header_offset, header)) {
    return std::unexpected("local header outside the archive");
  }
  if (le32(header, 0) != kLocalSignature) return std::unexpected("invalid local header");
  // The name and extra lengths come from the local header itself, as its extra field may differ
  // from the central directory's. Offset 100 with lengths 5 and 20 gives 100 + 30 + 5 + 20 = 155.
  const std::uint64_t data = entry.local_header_offset + kLocalSize + le16(header, 26) + le16(header, 28);
  // Comparing with the space left, rather than adding the size to data, keeps a huge
  // compressed_size from wrapping around.
  if (data > file.size() || entry.compressed_size > file.size() - data) {
    return std::unexpected("entry data reaches past the end of the archive");
  }
  return data;
}

std::expected<std::uint64_t, std::string> locate_readable(const File& file, const Entry& entry) {
  if (entry.encrypted()) return std::unexpected("the entry is encrypted");
  if (!is_supported_method(entry.method)) {
    return std::unexpected("unsupported compression method " + std::to_string(entry.method));
  }
  return locate_data(file, entry);
}

std::expected<EntryReader, std::string> EntryReader::open(std::shared_ptr<const File> file, const Entry& entry) {
  auto data = locate_readable(*file, entry);
  if (!data) return std::unexpected(data.error());
  EntryReader reader(std::move(file), entry);
  // The Source points at the File held by the shared_ptr, not at the reader, so it stays valid
  // when the reader is moved. The Entry is held by plain pointer and must outlive the reader.
  auto decoder = make_decoder(DecoderInput{Source(*reader.file_, *data, entry.compressed_size), entry.method,
                                           entry.flags, entry.uncompressed_size, entry.crc32});
  if (!decoder) return std::unexpected(decoder.error());
  reader.decoder_ = std::move(*decoder);
  return reader;
}

std::string EntryReader::corrupt(std::string_view why) const {
  return "entry '" + entry_->name + "' is corrupt: " + std::string(why);
}

// The CRC is checked only by the call that finds the end, so a caller that wants the content
// verified must read on until it gets 0. An empty `out` returns 0 without that check.
std::expected<std::size_t, std::string> EntryReader::read(std::span<std::uint8_t> out) {
  if (ended_ || out.empty()) return 0;
  const std::uint64_t left = entry_->uncompressed_size - produced_;
  if (left == 0) return finish();
  out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left)));
  auto n = decoder_->read(out);
  if (!n) return std::unexpected(corrupt(n.error()));
  if (*n == 0) return finish();  // fewer bytes than declared: the CRC decides
  crc_ = update_crc(crc_, out.first(*n));
  produced_ += *n;
  return *n;
}

// At the declared size (or an early end of the stream): nothing may follow, and the CRC must match.
std::expected<std::size_t, std::string> EntryReader::finish() {
  // Asks for one byte beyond the content: getting it proves the entry is longer than declared.
  std::array<std::uint8_t, 1> extra{};
  auto n = decoder_->read(extra);
  if (!n) return std::unexpected(corrupt(n.error()));
  if (*n != 0) {
    return std::unexpected(corrupt("it holds more data than its declared size of " +
                                   std::to_string(entry_->uncompressed_size) + " bytes"));
  }
  if (crc_ != entry_->crc32) return std::unexpected(corrupt("CRC-32 mismatch"));
  ended_ = true;
  return 0;
}

// Compressed data cannot be jumped over, so skipped bytes are decoded and still count towards the
// CRC and produced_.
std::expected<std::uint64_t, std::string> EntryReader::skip(std::uint64_t count) {
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(count, 256 * 1024)));
  std::uint64_t skipped = 0;
  while (skipped < count) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), count - skipped));
    auto n = read(std::span(scratch).first(want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    skipped += *n;
  }
  return skipped;
}

}  // namespace pubcore::zip
