/*
 * Decodes Zstandard entries by feeding blocks to a ZSTD_DCtx. The window limit is set by init()
 * before any data is decoded, so a frame that asks for more fails in step(). An entry may hold
 * several frames in a row, so the end of one does not end the entry.
 */
#include <zstd.h>
#include <zstd_errors.h>

#include <memory>

#include "zip/block_decoder.hpp"

namespace pubcore::zip {
namespace {

// 2^28 = 256 MiB, the decoder memory cap.
constexpr int kWindowLogMax = 28;

struct ZstdContextFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class ZstdCodec {
 public:
  bool init() {
    return context_ != nullptr &&
           !ZSTD_isError(ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, kWindowLogMax));
  }
  const char* kind() const { return "Zstandard"; }

  CodecStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool finish) {
    // With no input at all frame_open_ is still false, so empty data ends here without an error.
    if (finish && !frame_open_) return {0, 0, true, {}};  // every frame complete, nothing follows
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t status = ZSTD_decompressStream(context_.get(), &output, &input);
    CodecStep step{input.pos, output.pos, false, {}};
    if (ZSTD_isError(status)) {
      step.error = ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge
                       ? "Zstandard data needs more memory than allowed"
                       : std::string("invalid Zstandard data: ") + ZSTD_getErrorName(status);
    } else {
      // Zero means a frame was fully decoded and flushed; any other value means more is expected,
      // so input that stops now is not a clean end.
      frame_open_ = status != 0;
    }
    return step;
  }

 private:
  std::unique_ptr<ZSTD_DCtx, ZstdContextFree> context_{ZSTD_createDCtx()};
  bool frame_open_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_zstd_decoder(const DecoderInput& input) {
  return start_block_decoder(input.source, ZstdCodec());
}

}  // namespace pubcore::zip
