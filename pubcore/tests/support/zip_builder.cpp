/*
 * Builds ZIP archives in memory for tests, including ones whose headers contradict their content.
 * Adding an entry compresses it at once and stores the header values, where a value set in the
 * options replaces the computed one. str() then lays out the local entries, the central directory
 * and the end records in that order, and bytes() and write() both go through it. Names are not
 * checked, so duplicates are written as given and the entries keep the order in which they were
 * added.
 */
#include "support/zip_builder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <stdexcept>

namespace pubcore::test_support {
namespace {

// In a 32-bit size or offset field this value means that the real one is in the ZIP64 data. A size
// of exactly this value therefore needs ZIP64 too.
constexpr std::uint32_t kFull32 = 0xFFFFFFFF;

// Writes the low byte first, as ZIP requires: put32 of 0x04034b50 gives 50 4B 03 04. Higher bits
// are dropped silently, so callers must choose the field width beforehand.
void put16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, v & 0xFFFFFFFF);
  put32(out, v >> 32);
}

std::uint16_t method_number(Method method) {
  switch (method) {
    case Method::Stored: return 0;
    case Method::Deflate: return 8;
    case Method::Bzip2: return 12;
    case Method::Lzma: return 14;
    case Method::Zstd: return 93;
    case Method::Xz: return 95;
  }
  return 0;
}

std::string deflate_raw(std::string_view in) {
  z_stream s{};
  // Negative window bits make zlib write a bare deflate stream without its own header and
  // checksum, which is the form ZIP stores.
  if (deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // The bound depends on the settings of the stream, so it is asked for after the initialisation.
  // With that much room a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&s, in.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string bzip2(std::string_view in) {
  // bzip2 guarantees success when the output has room for the input plus one percent plus 600
  // bytes.
  std::string out(in.size() + in.size() / 100 + 600, '\0');
  // Holds the capacity on the way in and the compressed length on the way out.
  auto length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9,
                               0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(length);
  return out;
}

// ZIP's LZMA form: version 9.20, property size 5, the properties, then the raw stream with an end marker.
std::string lzma_zip(std::string_view in) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  // Overrides the dictionary size of the preset. It must be set before the properties are encoded,
  // because the decoder reads it from them.
  options.dict_size = 1 << 20;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5] = {};
  if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma props");
  std::string out;
  out += static_cast<char>(9);
  out += static_cast<char>(20);
  put16(out, 5);
  out.append(reinterpret_cast<const char*>(props), 5);
  lzma_stream s = LZMA_STREAM_INIT;
  // The raw encoder writes no header of its own, which is why the properties were added to the
  // output by hand.
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
  // One call has to finish the stream, so the buffer leaves room for data that does not shrink. If
  // it were too small, the result would not be LZMA_STREAM_END and the function would throw.
  std::string body(in.size() + in.size() / 2 + 1024, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(body.data());
  s.avail_out = body.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
  body.resize(s.total_out);
  lzma_end(&s);
  return out + body;
}

std::string xz(std::string_view in) {
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  // The encoder starts writing at this index and advances it, so afterwards it is the length of
  // the stream.
  std::size_t position = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()),
                              in.size(), reinterpret_cast<std::uint8_t*>(out.data()), &position,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(position);
  return out;
}

std::string zstd(std::string_view in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  // ZSTD_compress returns errors as very large sizes, so the check has to come before the resize.
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

}  // namespace

std::uint32_t ZipBuilder::crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string ZipBuilder::compress(std::string_view content, Method method, bool) {
  switch (method) {
    case Method::Stored: return std::string(content);
    case Method::Deflate: return deflate_raw(content);
    case Method::Bzip2: return bzip2(content);
    case Method::Lzma: return lzma_zip(content);
    case Method::Xz: return xz(content);
    case Method::Zstd: return zstd(content);
  }
  return {};
}

// Size and checksum describe the uncompressed content unless the options override them. The stored
// data is compressed with the given method even if method_id names another one, which lets a test
// build an entry with a wrong label.
ZipBuilder& ZipBuilder::add(std::string name, std::string_view content, Method method, EntryOptions options) {
  Item item;
  item.name_bytes = options.raw_name.value_or(name);
  item.method_id = options.method_id.value_or(method_number(method));
  item.data = compress(content, method, options.lzma_end_marker);
  item.size = options.declared_size.value_or(content.size());
  item.crc = options.crc32.value_or(crc32_of(content));
  // Bit 1 of the flags tells readers of an LZMA entry that the stream ends with a marker. It has
  // to be set before the options are moved into the item.
  if (method == Method::Lzma && options.lzma_end_marker) options.extra_flags |= 0x0002;
  item.options = std::move(options);
  items_.push_back(std::move(item));
  return *this;
}

ZipBuilder& ZipBuilder::add(std::string name, const std::vector<std::uint8_t>& content, Method method,
                            EntryOptions options) {
  return add(std::move(name), std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), method,
             std::move(options));
}

// Takes data that is already compressed and computes nothing from it: size, checksum and method
// number come from the caller or the options. Flags such as the LZMA marker bit must be passed in
// extra_flags.
ZipBuilder& ZipBuilder::add_raw(std::string name, std::uint16_t method_id, std::string_view compressed,
                                std::uint64_t uncompressed_size, std::uint32_t crc32, EntryOptions options) {
  Item item;
  item.name_bytes = options.raw_name.value_or(name);
  item.method_id = options.method_id.value_or(method_id);
  item.data = std::string(compressed);
  item.size = options.declared_size.value_or(uncompressed_size);
  item.crc = options.crc32.value_or(crc32);
  item.options = std::move(options);
  items_.push_back(std::move(item));
  return *this;
}

// Forces the ZIP64 end records even for a small archive. Without it they appear once a count, size
// or offset needs them.
ZipBuilder& ZipBuilder::zip64_end(bool on) {
  zip64_end_ = on;
  return *this;
}

ZipBuilder& ZipBuilder::comment(std::string text) {
  comment_ = std::move(text);
  return *this;
}

std::string ZipBuilder::str() const {
  std::string out;
  std::string central;
  for (const Item& item : items_) {
    // The archive starts at byte 0 of the string, so its current length is the offset of this
    // local header.
    const std::uint64_t offset = out.size();
    const EntryOptions& o = item.options;
    // The declared size counts here, so an entry of four bytes that claims 2^40 gets ZIP64 fields
    // too.
    const bool zip64 = o.zip64 || item.size >= kFull32 || item.data.size() >= kFull32 || offset >= kFull32;
    // 0x0800 marks the name as UTF-8 and 0x0008 announces a data descriptor after the data.
    const std::uint16_t flags = static_cast<std::uint16_t>((o.utf8_flag ? 0x0800 : 0) |
                                                           (o.data_descriptor ? 0x0008 : 0) | o.extra_flags);
    const std::uint16_t version = zip64 ? 45 : 20;
    const bool deferred = o.data_descriptor;

    std::string local_extra;
    if (zip64) {
      put16(local_extra, 0x0001);
      put16(local_extra, 16);
      // The extra field lists the uncompressed size first, while the header below has the
      // compressed size first.
      put64(local_extra, deferred ? 0 : item.size);
      put64(local_extra, deferred ? 0 : item.data.size());
    }
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, flags);
    put16(out, item.method_id);
    put32(out, 0);  // time and date
    // With a data descriptor the checksum and sizes are left at zero here and follow the data. In
    // a ZIP64 entry the 32-bit size fields still hold the marker value.
    put32(out, deferred ? 0 : item.crc);
    put32(out, zip64 ? kFull32 : (deferred ? 0 : item.data.size()));
    put32(out, zip64 ? kFull32 : (deferred ? 0 : item.size));
    put16(out, item.name_bytes.size());
    put16(out, local_extra.size());
    out += item.name_bytes;
    out += local_extra;
    out += item.data;
    if (deferred) {
      put32(out, 0x08074b50);
      put32(out, item.crc);
      // The sizes in the descriptor are eight bytes wide in a ZIP64 entry and four otherwise.
      if (zip64) {
        put64(out, item.data.size());
        put64(out, item.size);
      } else {
        put32(out, item.data.size());
        put32(out, item.size);
      }
    }

    std::string central_extra;
    if (zip64) {
      put16(central_extra, 0x0001);
      // Three values of eight bytes, as the offset joins the two sizes here.
      put16(central_extra, 24);
      put64(central_extra, item.size);
      put64(central_extra, item.data.size());
      put64(central_extra, offset);
    }
    // Collected in a string of its own, since the directory follows the last entry. It holds the
    // real checksum and sizes even when the local header left them at zero.
    put32(central, 0x02014b50);
    put16(central, 0x031E);  // made by: Unix, 3.0
    put16(central, version);
    put16(central, flags);
    put16(central, item.method_id);
    put32(central, 0);
    put32(central, item.crc);
    put32(central, zip64 ? kFull32 : item.data.size());
    put32(central, zip64 ? kFull32 : item.size);
    put16(central, item.name_bytes.size());
    put16(central, central_extra.size());
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, zip64 ? kFull32 : offset);
    central += item.name_bytes;
    central += central_extra;
  }
  // Taken before the directory is appended, so it is the position of its first byte.
  const std::uint64_t central_offset = out.size();
  out += central;
  const std::uint64_t count = items_.size();
  // 0xFFFF entries already need ZIP64, because that count is the marker value of the 16-bit field.
  const bool zip64 = zip64_end_ || count >= 0xFFFF || central_offset >= kFull32 || central.size() >= kFull32;
  if (zip64) {
    const std::uint64_t record_offset = out.size();
    put32(out, 0x06064b50);
    // The record length leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 =
    // 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, central_offset);
    // The locator has a fixed length and stands right before the end record, so a reader can step
    // back to it and find the ZIP64 record through record_offset.
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Once ZIP64 records are written, the counts, size and offset all get marker values here, even
  // if they would fit.
  put16(out, zip64 ? 0xFFFF : count);
  put16(out, zip64 ? 0xFFFF : count);
  put32(out, zip64 ? kFull32 : central.size());
  put32(out, zip64 ? kFull32 : central_offset);
  put16(out, comment_.size());
  out += comment_;
  return out;
}

std::vector<std::uint8_t> ZipBuilder::bytes() const {
  const std::string s = str();
  return {s.begin(), s.end()};
}

void ZipBuilder::write(const std::filesystem::path& path) const {
  const std::string s = str();
  // The archive is complete in memory before the file is opened, and truncation lets a test use
  // one path repeatedly.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(s.data(), static_cast<std::streamsize>(s.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pubcore::test_support
