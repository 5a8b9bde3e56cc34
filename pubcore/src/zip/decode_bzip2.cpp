#include <bzlib.h>

#include "zip/decoder.hpp"

namespace pubcore::zip {
namespace {

class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(Source source) : input_(source) {}
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }

  bool init() {
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && !ended_) {
      auto more = input_.fill();
      if (!more) return std::unexpected(more.error());
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input_.data()));
      stream_.avail_in = static_cast<unsigned>(input_.size());
      stream_.next_out = reinterpret_cast<char*>(out.data() + produced);
      stream_.avail_out = static_cast<unsigned>(out.size() - produced);
      const int status = BZ2_bzDecompress(&stream_);
      input_.consume(input_.size() - stream_.avail_in);
      const std::size_t before = produced;
      produced = out.size() - stream_.avail_out;
      if (status == BZ_STREAM_END) {
        ended_ = true;
      } else if (status != BZ_OK) {
        return std::unexpected("invalid bzip2 data");
      } else if (!*more && produced == before) {
        return std::unexpected("truncated bzip2 data");
      }
    }
    return produced;
  }

 private:
  InputBuffer input_;
  bz_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_bzip2_decoder(const DecoderInput& input) {
  auto decoder = std::make_unique<Bzip2Decoder>(input.source);
  if (!decoder->init()) return std::unexpected("cannot start the bzip2 decoder");
  return decoder;
}

}  // namespace pubcore::zip
