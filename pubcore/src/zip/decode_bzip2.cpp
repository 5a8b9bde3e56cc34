/*
 * Decodes bzip2 data by fitting libbz2's streaming calls to the shared block decoder. The decoder
 * is handed out only after the library has been initialised, and each step then reports how much
 * input and output one call used. Truncated input is detected by the shared loop, not here.
 */
#include <bzlib.h>

#include <memory>

#include "zip/block_decoder.hpp"

namespace pubcore::zip {
namespace {

struct BzStream {
  bz_stream stream{};
  // Set only by a successful init, so the destructor never ends a stream that was not started.
  bool ready = false;
  ~BzStream() {
    if (ready) BZ2_bzDecompressEnd(&stream);
  }
};

class Bzip2Codec {
 public:
  bool init() { return state_->ready = BZ2_bzDecompressInit(&state_->stream, 0, 0) == BZ_OK; }
  const char* kind() const { return "bzip2"; }

  CodecStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) {
    bz_stream& s = state_->stream;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    s.avail_in = static_cast<unsigned>(in.size());
    s.next_out = reinterpret_cast<char*>(out.data());
    s.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), 1u << 30));
    const unsigned room = s.avail_out;
    const int status = BZ2_bzDecompress(&s);
    CodecStep step{in.size() - s.avail_in, room - s.avail_out, status == BZ_STREAM_END, {}};
    if (status != BZ_OK && status != BZ_STREAM_END) step.error = "invalid bzip2 data";
    return step;
  }

 private:
  // libbz2 keeps a pointer back to the stream, so it must stay at one address while the codec is
  // moved.
  std::unique_ptr<BzStream> state_ = std::make_unique<BzStream>();
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_bzip2_decoder(const DecoderInput& input) {
  return start_block_decoder(input.source, Bzip2Codec());
}

}  // namespace pubcore::zip
