#include <zstd.h>
#include <zstd_errors.h>

#include "zip/decoder.hpp"

namespace pubcore::zip {
namespace {

// 2^28 = 256 MiB, the decoder memory cap.
constexpr int kWindowLogMax = 28;

class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(Source source) : input_(source), context_(ZSTD_createDCtx()) {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  bool init() {
    return context_ != nullptr && !ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kWindowLogMax));
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    while (output.pos < output.size) {
      auto more = input_.fill();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (frame_open_) return std::unexpected("truncated Zstandard data");
        break;  // every frame is complete and nothing follows
      }
      ZSTD_inBuffer in{input_.data(), input_.size(), 0};
      const std::size_t before = output.pos;
      const std::size_t status = ZSTD_decompressStream(context_, &output, &in);
      input_.consume(in.pos);
      if (ZSTD_isError(status)) {
        if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) {
          return std::unexpected("Zstandard data needs more memory than allowed");
        }
        return std::unexpected(std::string("invalid Zstandard data: ") + ZSTD_getErrorName(status));
      }
      frame_open_ = status != 0;
      if (in.pos == 0 && output.pos == before && output.pos < output.size && status == 0) break;
    }
    return output.pos;
  }

 private:
  InputBuffer input_;
  ZSTD_DCtx* context_;
  bool frame_open_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_zstd_decoder(const DecoderInput& input) {
  auto decoder = std::make_unique<ZstdDecoder>(input.source);
  if (!decoder->init()) return std::unexpected("cannot start the Zstandard decoder");
  return decoder;
}

}  // namespace pubcore::zip
