// PPMd (method 98) entries. libarchive carries the only maintained PPMd variant H decoder we have, but
// only behind its archive reader; so the entry is presented to it as a one-entry archive: a local header
// made here followed by the entry's compressed bytes streamed from the file.
#include <archive.h>

#include <array>
#include <vector>

#include "zip/decoder.hpp"
#include "zip/little_endian.hpp"

namespace pubcore::zip {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Local header of a one-entry archive named "e", with Zip64 sizes so any size fits.
std::vector<std::uint8_t> local_header(const DecoderInput& input) {
  std::vector<std::uint8_t> out;
  put32(out, 0x04034b50);
  put16(out, 63);
  put16(out, input.flags & 0x0006);  // keep only the compression option bits
  put16(out, 98);
  put32(out, 0);  // time and date
  put32(out, input.crc32);
  put32(out, 0xFFFFFFFF);
  put32(out, 0xFFFFFFFF);
  put16(out, 1);       // name length
  put16(out, 4 + 16);  // extra length
  out.push_back('e');
  put16(out, 0x0001);
  put16(out, 16);
  put64(out, input.uncompressed_size);
  put64(out, input.source.remaining());
  return out;
}

class PpmdDecoder final : public Decoder {
 public:
  PpmdDecoder(const DecoderInput& input)
      : source_(input.source), header_(local_header(input)), buffer_(64 * 1024), archive_(archive_read_new()) {}
  ~PpmdDecoder() override {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

  std::expected<void, std::string> start() {
    if (archive_ == nullptr) return std::unexpected("cannot start the PPMd decoder");
    archive_read_support_format_zip_streamable(archive_);
    if (archive_read_open(archive_, this, nullptr, &PpmdDecoder::feed, nullptr) != ARCHIVE_OK) return failure();
    archive_entry* entry = nullptr;
    if (archive_read_next_header(archive_, &entry) != ARCHIVE_OK) return failure();
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (!error_.empty()) return std::unexpected(error_);
    const la_ssize_t n = archive_read_data(archive_, out.data(), out.size());
    if (n < 0) return std::unexpected(failure().error());
    return static_cast<std::size_t>(n);
  }

 private:
  std::unexpected<std::string> failure() {
    if (!error_.empty()) return std::unexpected(error_);
    const char* text = archive_error_string(archive_);
    return std::unexpected(std::string("invalid PPMd data: ") + (text != nullptr ? text : "error"));
  }

  static la_ssize_t feed(archive*, void* self, const void** data) {
    auto* decoder = static_cast<PpmdDecoder*>(self);
    if (!decoder->header_sent_) {
      decoder->header_sent_ = true;
      *data = decoder->header_.data();
      return static_cast<la_ssize_t>(decoder->header_.size());
    }
    auto n = decoder->source_.read(decoder->buffer_);
    if (!n) {
      decoder->error_ = n.error();
      return -1;
    }
    *data = decoder->buffer_.data();
    return static_cast<la_ssize_t>(*n);
  }

  Source source_;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> buffer_;
  archive* archive_;
  bool header_sent_ = false;
  std::string error_;
};

// The first two bytes give the model order and memory size; refuse a model beyond the memory cap
// before libarchive allocates it.
std::expected<void, std::string> check_parameters(const DecoderInput& input) {
  Source probe = input.source;
  std::array<std::uint8_t, 2> head{};
  auto n = probe.read(head);
  if (!n) return std::unexpected(n.error());
  if (*n < 2) return std::unexpected("truncated PPMd data");
  const std::uint64_t memory = (((le16(head, 0) >> 4) & 0xFF) + std::uint64_t{1}) << 20;
  if (memory > kDecoderMemoryCap) return std::unexpected("PPMd model larger than allowed");
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_ppmd_decoder(const DecoderInput& input) {
  if (auto r = check_parameters(input); !r) return std::unexpected(r.error());
  auto decoder = std::make_unique<PpmdDecoder>(input);
  if (auto r = decoder->start(); !r) return std::unexpected(r.error());
  return decoder;
}

}  // namespace pubcore::zip
