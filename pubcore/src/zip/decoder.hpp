#pragma once
// Decoders of entry data: each turns the compressed bytes of one entry into its content, in pieces.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zip/file.hpp"

namespace pubcore::zip {

// Memory any one decoder may claim (LZMA dictionary, XZ memory limit, zstd window, PPMd model).
inline constexpr std::uint64_t kDecoderMemoryCap = std::uint64_t{256} << 20;

// The compressed bytes of one entry: a window of the file, read in buffered pieces.
class Source {
 public:
  Source(const File& file, std::uint64_t offset, std::uint64_t length)
      : file_(&file), position_(offset), end_(offset + length) {}
  // Up to out.size() bytes; 0 at the end of the window.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);
  std::uint64_t remaining() const { return end_ - position_; }

 private:
  const File* file_;
  std::uint64_t position_;
  std::uint64_t end_;
};

// A buffer over a Source for decoders that take input in blocks.
class InputBuffer {
 public:
  explicit InputBuffer(Source source) : source_(source), buffer_(64 * 1024) {}
  // Refills when empty. Returns false at the end of the source; an error on a read failure.
  std::expected<bool, std::string> fill();
  const std::uint8_t* data() const { return buffer_.data() + position_; }
  std::size_t size() const { return length_ - position_; }
  void consume(std::size_t n) { position_ += n; }

 private:
  Source source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Up to out.size() bytes of content; 0 once the compressed stream has ended.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

struct DecoderInput {
  Source source;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint64_t uncompressed_size = 0;  // declared; bounds the LZMA dictionary
  std::uint32_t crc32 = 0;
};

std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const DecoderInput& input);
bool is_supported_method(std::uint16_t method);

// The decoders, one per file.
std::unique_ptr<Decoder> make_stored_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_deflate_decoder(const DecoderInput& input);
std::unique_ptr<Decoder> make_deflate64_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_bzip2_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_lzma_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_xz_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_zstd_decoder(const DecoderInput& input);
std::expected<std::unique_ptr<Decoder>, std::string> make_ppmd_decoder(const DecoderInput& input);

}  // namespace pubcore::zip
