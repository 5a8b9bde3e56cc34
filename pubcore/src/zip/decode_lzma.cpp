// LZMA (method 14) and XZ (method 95) entries through liblzma.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "zip/decoder.hpp"
#include "zip/little_endian.hpp"

namespace pubcore::zip {
namespace {

class LzmaStreamDecoder final : public Decoder {
 public:
  LzmaStreamDecoder(Source source, std::string kind) : input_(source), kind_(std::move(kind)) {}
  ~LzmaStreamDecoder() override { lzma_end(&stream_); }
  lzma_stream& stream() { return stream_; }
  InputBuffer& input() { return input_; }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && !ended_) {
      auto more = input_.fill();
      if (!more) return std::unexpected(more.error());
      stream_.next_in = input_.data();
      stream_.avail_in = input_.size();
      stream_.next_out = out.data() + produced;
      stream_.avail_out = out.size() - produced;
      const lzma_ret status = lzma_code(&stream_, *more ? LZMA_RUN : LZMA_FINISH);
      input_.consume(input_.size() - stream_.avail_in);
      produced = out.size() - stream_.avail_out;
      if (status == LZMA_STREAM_END) {
        ended_ = true;
      } else if (status == LZMA_MEMLIMIT_ERROR) {
        return std::unexpected(kind_ + " data needs more memory than allowed");
      } else if (status == LZMA_BUF_ERROR) {
        return std::unexpected("truncated " + kind_ + " data");
      } else if (status != LZMA_OK) {
        return std::unexpected("invalid " + kind_ + " data");
      }
    }
    return produced;
  }

 private:
  InputBuffer input_;
  std::string kind_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

// The ZIP form of LZMA: version (2 bytes), size of the properties (2 bytes, 5), the properties.
std::expected<std::unique_ptr<Decoder>, std::string> start_lzma(std::unique_ptr<LzmaStreamDecoder> decoder,
                                                                std::uint64_t uncompressed_size) {
  std::array<std::uint8_t, 9> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    auto more = decoder->input().fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected("truncated LZMA header");
    const std::size_t n = std::min(header.size() - have, decoder->input().size());
    std::copy_n(decoder->input().data(), n, header.begin() + static_cast<std::ptrdiff_t>(have));
    decoder->input().consume(n);
    have += n;
  }
  if (le16(header, 2) != 5) return std::unexpected("invalid LZMA header");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, header.data() + 4, 5) != LZMA_OK) {
    return std::unexpected("invalid LZMA properties");
  }
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // No match reaches further back than the content is long, so a larger dictionary is never used.
  options->dict_size = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN, options->dict_size));
  if (options->dict_size > kDecoderMemoryCap) {
    std::free(options);
    return std::unexpected("LZMA dictionary larger than allowed");
  }
  // The declared size ends the stream; an end marker before it is accepted as well.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = static_cast<std::uint32_t>(uncompressed_size);
  options->ext_size_high = static_cast<std::uint32_t>(uncompressed_size >> 32);
  const lzma_ret status = lzma_raw_decoder(&decoder->stream(), filters);
  std::free(options);
  if (status != LZMA_OK) return std::unexpected("cannot start the LZMA decoder");
  return decoder;
}

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_lzma_decoder(const DecoderInput& input) {
  return start_lzma(std::make_unique<LzmaStreamDecoder>(input.source, "LZMA"), input.uncompressed_size);
}

std::expected<std::unique_ptr<Decoder>, std::string> make_xz_decoder(const DecoderInput& input) {
  auto decoder = std::make_unique<LzmaStreamDecoder>(input.source, "XZ");
  if (lzma_stream_decoder(&decoder->stream(), kDecoderMemoryCap, 0) != LZMA_OK) {
    return std::unexpected("cannot start the XZ decoder");
  }
  return decoder;
}

}  // namespace pubcore::zip
