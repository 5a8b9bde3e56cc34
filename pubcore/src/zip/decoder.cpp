/*
 * Supplies compressed bytes to the decoders and picks the decoder for an entry's method.
 * Source::read advances through the entry's window of the file, and InputBuffer refills from it in
 * blocks.
 */
#include "zip/decoder.hpp"

#include <algorithm>

namespace pubcore::zip {

std::expected<std::size_t, std::string> Source::read(std::span<std::uint8_t> out) {
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining()));
  if (want == 0) return 0;
  auto n = file_->read_at(position_, out.first(want));
  if (!n) return std::unexpected(n.error());
  // The window still has bytes but the file does not. Returning 0 would look like the normal end
  // of the entry.
  if (*n == 0) return std::unexpected("unexpected end of file in entry data");
  position_ += *n;
  return *n;
}

std::expected<bool, std::string> InputBuffer::fill() {
  // Unconsumed bytes are kept, since a refill overwrites the buffer from its start.
  if (size() > 0) return true;
  auto n = source_.read(buffer_);
  if (!n) return std::unexpected(n.error());
  position_ = 0;
  length_ = *n;
  return *n > 0;
}

bool is_supported_method(std::uint16_t method) {
  // Keep in step with the cases of make_decoder, as locate_readable relies on this list.
  constexpr std::uint16_t kSupported[] = {0, 8, 9, 12, 14, 93, 95, 98};
  return std::ranges::find(kSupported, method) != std::end(kSupported);
}

std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const DecoderInput& input) {
  switch (input.method) {
    case 0: return make_stored_decoder(input);
    case 8: return make_deflate_decoder(input);
    case 9: return make_deflate64_decoder(input);
    case 12: return make_bzip2_decoder(input);
    case 14: return make_lzma_decoder(input);
    case 93: return make_zstd_decoder(input);
    case 95: return make_xz_decoder(input);
    case 98: return make_ppmd_decoder(input);
    default: return std::unexpected("unsupported compression method " + std::to_string(input.method));
  }
}

}  // namespace pubcore::zip
