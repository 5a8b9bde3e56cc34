#pragma once
// The read loop shared by the decoders that wrap a compression library: feed the buffered input,
// collect output, and tell a clean end from a stream cut short.

#include <memory>
#include <span>
#include <string>

#include "zip/decoder.hpp"

namespace pubcore::zip {

struct CodecStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool ended = false;   // the compressed stream is complete
  std::string error;    // non-empty: the data is invalid
};

// `Codec` offers `CodecStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool finish)`
// (`finish`: no input follows) and `const char* kind()` for texts.
template <class Codec>
class BlockDecoder final : public Decoder {
 public:
  BlockDecoder(Source source, Codec codec) : input_(source), codec_(std::move(codec)) {}

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && !ended_) {
      auto more = input_.fill();
      if (!more) return std::unexpected(more.error());
      const CodecStep step = codec_.step({input_.data(), input_.size()}, out.subspan(produced), !*more);
      input_.consume(step.consumed);
      produced += step.produced;
      if (!step.error.empty()) return std::unexpected(step.error);
      ended_ = step.ended;
      if (!ended_ && !*more && step.produced == 0) return std::unexpected(std::string("truncated ") + codec_.kind() + " data");
    }
    return produced;
  }

 private:
  InputBuffer input_;
  Codec codec_;
  bool ended_ = false;
};

// A block decoder over `codec`, once its `init()` has succeeded.
template <class Codec>
std::expected<std::unique_ptr<Decoder>, std::string> start_block_decoder(Source source, Codec codec) {
  if (!codec.init()) return std::unexpected(std::string("cannot start the ") + codec.kind() + " decoder");
  return std::make_unique<BlockDecoder<Codec>>(source, std::move(codec));
}

}  // namespace pubcore::zip
