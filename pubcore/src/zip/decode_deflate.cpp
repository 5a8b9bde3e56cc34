/*
 * Decodes raw deflate data by fitting zlib's inflate to the shared block decoder. The stream is
 * initialised once before the decoder is handed out, and each step points it at the current input
 * and output and reports what was used. zlib's own message goes into the error for bad data.
 */
#include <zlib.h>

#include <memory>

#include "zip/block_decoder.hpp"

namespace pubcore::zip {
namespace {

struct ZlibStream {
  z_stream stream{};
  ~ZlibStream() { inflateEnd(&stream); }
};

class DeflateCodec {
 public:
  bool init() { return inflateInit2(&state_->stream, -MAX_WBITS) == Z_OK; }  // raw deflate, no zlib header
  const char* kind() const { return "deflate"; }

  CodecStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) {
    z_stream& s = state_->stream;
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
    const uInt room = s.avail_out;
    const int status = inflate(&s, Z_NO_FLUSH);
    CodecStep step{in.size() - s.avail_in, room - s.avail_out, status == Z_STREAM_END, {}};
    // Z_BUF_ERROR only means that no progress was possible with these buffers. The shared loop
    // decides whether the input was cut short.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      step.error = std::string("invalid deflate data: ") + (s.msg != nullptr ? s.msg : "error");
    }
    return step;
  }

 private:
  std::unique_ptr<ZlibStream> state_ = std::make_unique<ZlibStream>();  // zlib keeps pointers into it
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_deflate_decoder(const DecoderInput& input) {
  return start_block_decoder(input.source, DeflateCodec());
}

}  // namespace pubcore::zip
