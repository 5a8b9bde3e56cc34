#include <zlib.h>

#include "zip/decoder.hpp"

namespace pubcore::zip {
namespace {

class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(Source source) : input_(source) {}
  ~DeflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }

  bool init() {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;  // raw deflate, no zlib header
    return ready_;
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && !ended_) {
      auto more = input_.fill();
      if (!more) return std::unexpected(more.error());
      stream_.next_in = const_cast<Bytef*>(input_.data());
      stream_.avail_in = static_cast<uInt>(input_.size());
      stream_.next_out = out.data() + produced;
      stream_.avail_out = static_cast<uInt>(out.size() - produced);
      const int status = inflate(&stream_, Z_NO_FLUSH);
      input_.consume(input_.size() - stream_.avail_in);
      produced = out.size() - stream_.avail_out;
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status == Z_BUF_ERROR && !*more) {
        return std::unexpected("truncated deflate data");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return std::unexpected(std::string("invalid deflate data: ") + (stream_.msg ? stream_.msg : "error"));
      }
    }
    return produced;
  }

 private:
  InputBuffer input_;
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_deflate_decoder(const DecoderInput& input) {
  auto decoder = std::make_unique<DeflateDecoder>(input.source);
  if (!decoder->init()) return std::unexpected("cannot start the deflate decoder");
  return decoder;
}

}  // namespace pubcore::zip
