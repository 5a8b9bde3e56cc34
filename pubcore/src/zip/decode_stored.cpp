/*
 * Serves entries kept without compression: reads go straight to the entry's Source, so the
 * window's end is also the end of the content.
 */
#include "zip/decoder.hpp"

namespace pubcore::zip {
namespace {

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(Source source) : source_(source) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override { return source_.read(out); }

 private:
  Source source_;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(const DecoderInput& input) {
  return std::make_unique<StoredDecoder>(input.source);
}

}  // namespace pubcore::zip
