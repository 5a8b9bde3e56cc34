// LZMA (method 14) and XZ (method 95) entries through liblzma.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "zip/block_decoder.hpp"
#include "zip/little_endian.hpp"

namespace pubcore::zip {
namespace {

// Owns the liblzma stream for one decoder. LZMA_STREAM_INIT puts it in a state that lzma_end
// accepts even when no decoder was started, so the factories can return early on an error without
// cleaning up.
struct LzmaState {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~LzmaState() { lzma_end(&stream); }
};

// Drives either format: a factory starts the matching decoder on stream(), then moves the codec
// into a BlockDecoder. After that only step() touches the stream.
class LzmaCodec {
 public:
  explicit LzmaCodec(const char* kind) : kind_(kind) {}
  lzma_stream& stream() { return state_->stream; }
  const char* kind() const { return kind_; }

  // Makes one lzma_code call and reports progress as the drop in avail_in and avail_out: 100 input
  // bytes with 30 left over count as 70 consumed.
  CodecStep step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool finish) {
    lzma_stream& s = state_->stream;
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret status = lzma_code(&s, finish ? LZMA_FINISH : LZMA_RUN);
    CodecStep step{in.size() - s.avail_in, out.size() - s.avail_out, status == LZMA_STREAM_END, {}};
    // LZMA_BUF_ERROR means only that no progress was possible with these buffers, so it is passed
    // on as a step without an error.
    if (status == LZMA_MEMLIMIT_ERROR) {
      step.error = std::string(kind_) + " data needs more memory than allowed";
    } else if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) {
      step.error = std::string("invalid ") + kind_ + " data";
    }
    return step;
  }

 private:
  const char* kind_;
  std::unique_ptr<LzmaState> state_ = std::make_unique<LzmaState>();  // liblzma keeps pointers into it
};

// ZIP's form of LZMA: version (2 bytes), size of the properties (2 bytes, 5), the properties, the stream.
std::expected<void, std::string> start_lzma(LzmaCodec& codec, Source& source, std::uint64_t uncompressed_size) {
  std::array<std::uint8_t, 9> header{};
  auto n = source.read(header);
  if (!n) return std::unexpected(n.error());
  if (*n < header.size()) return std::unexpected("truncated LZMA header");
  // lzma_properties_decode below is given exactly 5 bytes at offset 4, which makes up the 9 header
  // bytes read.
  if (le16(header, 2) != 5) return std::unexpected("invalid LZMA header");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, header.data() + 4, 5) != LZMA_OK) {
    return std::unexpected("invalid LZMA properties");
  }
  // The properties decoder allocates the options with malloc, so they are released with free on
  // every return path.
  std::unique_ptr<lzma_options_lzma, decltype(&std::free)> options(
      static_cast<lzma_options_lzma*>(filters[0].options), &std::free);
  // No match reaches further back than the content is long, so a larger dictionary is never used.
  options->dict_size = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN, options->dict_size));
  // Checked after the reduction above: a 1 GiB dictionary declared for 10 MiB of content counts as
  // 10 MiB and passes.
  if (options->dict_size > kDecoderMemoryCap) return std::unexpected("LZMA dictionary larger than allowed");
  // The declared size ends the stream; an end marker before it is accepted as well.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // The 64-bit size goes in as two halves: 5 GiB is 0x140000000, so low is 0x40000000 and high is
  // 1.
  options->ext_size_low = static_cast<std::uint32_t>(uncompressed_size);
  options->ext_size_high = static_cast<std::uint32_t>(uncompressed_size >> 32);
  if (lzma_raw_decoder(&codec.stream(), filters) != LZMA_OK) return std::unexpected("cannot start the LZMA decoder");
  return {};
}

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> make_lzma_decoder(const DecoderInput& input) {
  LzmaCodec codec("LZMA");
  // Reading moves a Source forward and the input is const, so a copy is used. The same copy, now 9
  // bytes in, goes to the BlockDecoder, which therefore starts at the raw stream.
  Source source = input.source;
  if (auto r = start_lzma(codec, source, input.uncompressed_size); !r) return std::unexpected(r.error());
  return std::make_unique<BlockDecoder<LzmaCodec>>(source, std::move(codec));
}

std::expected<std::unique_ptr<Decoder>, std::string> make_xz_decoder(const DecoderInput& input) {
  LzmaCodec codec("XZ");
  // Data that needs more than the cap is reported later, by step(). With flags 0 decoding ends
  // after the first XZ stream.
  if (lzma_stream_decoder(&codec.stream(), kDecoderMemoryCap, 0) != LZMA_OK) {
    return std::unexpected("cannot start the XZ decoder");
  }
  return std::make_unique<BlockDecoder<LzmaCodec>>(input.source, std::move(codec));
}

}  // namespace pubcore::zip
