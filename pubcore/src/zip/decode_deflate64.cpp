// Deflate64 (method 9): deflate with a 64 KiB window, a 16-bit length extension on code 285 and
// two more distance codes. zlib does not decode it, so this inflater is our own (canonical Huffman
// decoding in the manner of zlib's puff, made incremental).
#include <array>
#include <vector>

#include "zip/decoder.hpp"

namespace pubcore::zip {
namespace {

// The farthest distance is code 31 with all its extra bits set, 49153 + 16383 = 65536, which is
// exactly the window.
constexpr std::size_t kWindow = 64 * 1024;
constexpr int kMaxBits = 15;
// The fixed code gives lengths to all 288 symbols, while dynamic_tables accepts at most 286. The
// larger number sizes the arrays.
constexpr int kMaxLengthCodes = 288;
constexpr int kMaxDistanceCodes = 32;
constexpr int kFastBits = 10;  // codes up to this long are decoded by one table look-up

// Indexed by symbol minus 257. Symbol 265 is index 8: base 11 with one extra bit, so 11 or 12.
// Symbol 285 is index 28: base 3 with 16 extra bits, so 3 to 65538.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Code length codes are sent in this order, and those not sent stay 0. With the minimum of 4, only
// 16, 17, 18 and 0 can have a code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical code is fully described by how many codes each length has and by the symbols sorted
// by length, then by value. The fast table is derived from these two.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kMaxLengthCodes> symbol{};
  // Indexed by the next kFastBits input bits: symbol << 4 | code length, or 0 for a longer code.
  std::array<std::uint16_t, 1 << kFastBits> fast{};
};

// For example, the 3-bit code 110 becomes 011.
unsigned reverse_bits(unsigned code, int length) {
  unsigned out = 0;
  for (int i = 0; i < length; ++i, code >>= 1) out = (out << 1) | (code & 1);
  return out;
}

// Deflate sends each code's bits from its most significant end into a stream read from the least
// significant end, so the table is indexed by the reversed code.
void build_fast_table(Huffman& h) {
  h.fast.fill(0);
  unsigned code = 0;
  int index = 0;
  for (int len = 1; len <= kFastBits; ++len, code <<= 1) {
    for (int k = 0; k < h.count[len]; ++k, ++code) {
      const auto entry = static_cast<std::uint16_t>(h.symbol[index++] << 4 | len);
      // Every index whose low `len` bits match gets the entry, whatever the later bits are. A
      // 2-bit code therefore fills 256 of the 1024 slots.
      for (unsigned i = reverse_bits(code, len); i < h.fast.size(); i += 1u << len) h.fast[i] = entry;
    }
  }
}

// Builds a canonical code from code lengths. Returns false for an over-subscribed set; an incomplete
// set is allowed (deflate permits a single distance code).
bool build(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  if (h.count[0] == n) return true;
  // `left` counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1 and
  // are refused; a single one leaves 1 and is allowed.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  // A counting sort: each length gets its starting place in `symbol`, and symbols go in by rising
  // value. Lengths 2, 1, 2 for symbols 0, 1, 2 give the order 1, 0, 2, and so the codes 0, 10 and
  // 11.
  std::array<std::uint16_t, kMaxBits + 1> offsets{};
  for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.count[len];
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0) h.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  build_fast_table(h);
  return true;
}

// A state machine that can stop whenever the caller's buffer is full and go on in the next read.
// The block state, the bit buffer and a half-finished match all live in members. The first error
// is kept, and every later read returns it again.
class Deflate64Decoder final : public Decoder {
 public:
  explicit Deflate64Decoder(Source source) : input_(source), window_(kWindow) {}

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && error_.empty()) {
      // An unfinished match goes before any new symbol. It can be up to 65538 bytes long, so it
      // may span several reads.
      if (copy_length_ > 0) {
        for (; copy_length_ > 0 && produced < out.size(); --copy_length_) {
          // Copying byte by byte lets a match overlap its own output: distance 1 repeats the last
          // byte. symbol() has checked that the distance does not exceed position_, so the
          // subtraction cannot wrap.
          out[produced++] = put(window_[(position_ - copy_distance_) % kWindow]);
        }
        continue;
      }
      if (state_ == State::Done) break;
      // The loop condition guarantees room for at least one byte, and a step writes at most one.
      step(out, produced);
    }
    if (!error_.empty()) return std::unexpected(error_);
    return produced;
  }

 private:
  enum class State { Header, Stored, Codes, Done };

  std::uint8_t put(std::uint8_t b) {
    window_[position_ % kWindow] = b;
    ++position_;
    return b;
  }

  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

  // Returns -1 after recording an error. The end of input counts as an error, since this is called
  // only when another byte is needed.
  int byte() {
    auto more = input_.fill();
    if (!more) {
      fail(more.error());
      return -1;
    }
    if (!*more) {
      fail("truncated Deflate64 data");
      return -1;
    }
    const int b = *input_.data();
    input_.consume(1);
    return b;
  }

  // Whole bytes already taken into the bit buffer come first.
  int stored_byte() {
    // try_fill may have read ahead into the stored data, so the buffered bytes must be used up
    // before the input is read directly.
    if (bit_count_ < 8) return byte();
    const int b = static_cast<int>(bit_buffer_ & 0xFF);
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
    return b;
  }

  // Takes the lowest bits first. It returns 0 on failure, which is also a valid value, so callers
  // must check error_ before relying on the result. A request for 0 bits reads nothing.
  std::uint32_t bits(int need) {
    while (bit_count_ < need) {
      const int b = byte();
      if (b < 0) return 0;
      bit_buffer_ |= static_cast<std::uint64_t>(b) << bit_count_;
      bit_count_ += 8;
    }
    const auto value = static_cast<std::uint32_t>(bit_buffer_ & ((std::uint64_t{1} << need) - 1));
    bit_buffer_ >>= need;
    bit_count_ -= need;
    return value;
  }

  // Fills the bit buffer to at least `need` bits if the input allows, taking whole bytes while they fit;
  // never fails (the bit-at-a-time path reports a short or failed input).
  bool try_fill(int need) {
    while (bit_count_ < need) {
      if (input_.size() == 0) {
        auto more = input_.fill();
        if (!more || !*more) return false;
      }
      const std::uint8_t* data = input_.data();
      std::size_t taken = 0;
      // With at most 56 bits held, another byte still fits in the 64-bit buffer.
      for (; bit_count_ <= 56 && taken < input_.size(); ++taken, bit_count_ += 8) {
        bit_buffer_ |= static_cast<std::uint64_t>(data[taken]) << bit_count_;
      }
      input_.consume(taken);
    }
    return true;
  }

  int decode(const Huffman& h) {
    // The table is used only when 10 real bits are present. With fewer, the empty high bits of the
    // buffer could be taken for part of a code.
    if (try_fill(kFastBits)) {
      const std::uint16_t entry = h.fast[bit_buffer_ & ((1u << kFastBits) - 1)];
      if (entry != 0) {
        bit_buffer_ >>= entry & 15;
        bit_count_ -= entry & 15;
        return entry >> 4;
      }
    }
    // A longer code, or the last bits of the stream: one bit at a time.
    int code = 0, first = 0, index = 0;
    // `first` is the first code of this length and `index` its place in `symbol`. With symbols
    // sorted as 1, 0, 2 (codes 0, 10, 11), the bits 1, 1 fail at length 1; at length 2 code is 3,
    // first is 2 and index is 1, giving symbol[2], which is 2.
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(bits(1));
      if (!error_.empty()) return -1;
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    fail("invalid Deflate64 data: bad code");
    return -1;
  }

  void step(std::span<std::uint8_t> out, std::size_t& produced) {
    switch (state_) {
      case State::Header: header(); break;
      case State::Stored:
        // Testing for 0 before reading lets an empty stored block pass without taking a byte.
        if (stored_left_ == 0) {
          state_ = last_ ? State::Done : State::Header;
        } else {
          const int b = stored_byte();
          if (b >= 0) {
            out[produced++] = put(static_cast<std::uint8_t>(b));
            --stored_left_;
          }
        }
        break;
      case State::Codes: symbol(out, produced); break;
      case State::Done: break;
    }
  }

  void header() {
    last_ = bits(1) != 0;
    const std::uint32_t type = bits(2);
    if (!error_.empty()) return;
    if (type == 0) {
      // Bits enter the buffer in whole bytes, so the remainder modulo 8 is what is left of the
      // current byte. With 13 bits held, 5 are dropped and one whole byte stays.
      const int partial = bit_count_ % 8;  // stored blocks start on a byte boundary
      bit_buffer_ >>= partial;
      bit_count_ -= partial;
      const std::uint32_t length = bits(16);
      const std::uint32_t complement = bits(16);
      // The length is followed by its 16-bit complement: 5 must come with 0xFFFA.
      if (error_.empty() && length != (~complement & 0xFFFF)) fail("invalid Deflate64 data: stored block length");
      stored_left_ = length;
      state_ = State::Stored;
    } else if (type == 1) {
      fixed_tables();
      state_ = State::Codes;
    } else if (type == 2) {
      // On failure the state stays as it is; the recorded error ends the read loop.
      if (dynamic_tables()) state_ = State::Codes;
    } else {
      fail("invalid Deflate64 data: block type");
    }
  }

  void fixed_tables() {
    std::array<std::uint8_t, kMaxLengthCodes + kMaxDistanceCodes> lengths{};
    for (int i = 0; i < 144; ++i) lengths[i] = 8;
    for (int i = 144; i < 256; ++i) lengths[i] = 9;
    for (int i = 256; i < 280; ++i) lengths[i] = 7;
    for (int i = 280; i < kMaxLengthCodes; ++i) lengths[i] = 8;
    for (int i = 0; i < kMaxDistanceCodes; ++i) lengths[kMaxLengthCodes + i] = 5;
    build(lengths_table_, lengths.data(), kMaxLengthCodes);
    build(distance_table_, lengths.data() + kMaxLengthCodes, kMaxDistanceCodes);
  }

  bool dynamic_tables() {
    const int nlen = static_cast<int>(bits(5)) + 257;
    const int ndist = static_cast<int>(bits(5)) + 1;
    const int ncode = static_cast<int>(bits(4)) + 4;
    if (!error_.empty()) return false;
    // The 5-bit field could announce up to 288 literal and length codes, of which 286 are
    // accepted. All 32 distance codes are allowed.
    if (nlen > 286 || ndist > kMaxDistanceCodes) {
      fail("invalid Deflate64 data: table sizes");
      return false;
    }
    std::array<std::uint8_t, kMaxLengthCodes + kMaxDistanceCodes> lengths{};
    for (int i = 0; i < ncode; ++i) lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
    Huffman code_lengths;
    if (!error_.empty() || !build(code_lengths, lengths.data(), 19)) {
      fail("invalid Deflate64 data: code lengths");
      return false;
    }
    // The array is reused, so the code length codes must be cleared before the real lengths go in.
    lengths.fill(0);
    // Both tables' lengths form one run, so a repeat may cross from the first table into the
    // second.
    for (int i = 0; i < nlen + ndist;) {
      const int symbol = decode(code_lengths);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      int repeat = 0;
      std::uint8_t value = 0;
      if (symbol == 16) {
        if (i == 0) {
          fail("invalid Deflate64 data: repeat without a length");
          return false;
        }
        value = lengths[i - 1];
        // Symbol 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros and 18
        // writes 11 to 138.
        repeat = 3 + static_cast<int>(bits(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(bits(3));
      } else {
        repeat = 11 + static_cast<int>(bits(7));
      }
      if (!error_.empty()) return false;
      // Checked before the fill, so a repeat cannot run past the announced total.
      if (i + repeat > nlen + ndist) {
        fail("invalid Deflate64 data: too many lengths");
        return false;
      }
      while (repeat-- > 0) lengths[i++] = value;
    }
    // Symbol 256 ends a block, so a table without a code for it is refused.
    if (lengths[256] == 0 || !build(lengths_table_, lengths.data(), nlen) ||
        !build(distance_table_, lengths.data() + nlen, ndist)) {
      fail("invalid Deflate64 data: code tables");
      return false;
    }
    return true;
  }

  // A literal is written at once. A match is only recorded here, and read() does the copying.
  void symbol(std::span<std::uint8_t> out, std::size_t& produced) {
    const int symbol = decode(lengths_table_);
    if (symbol < 0) return;
    if (symbol < 256) {
      out[produced++] = put(static_cast<std::uint8_t>(symbol));
      return;
    }
    if (symbol == 256) {
      state_ = last_ ? State::Done : State::Header;
      return;
    }
    const int length_code = symbol - 257;
    if (length_code >= static_cast<int>(kLengthBase.size())) {
      fail("invalid Deflate64 data: length code");
      return;
    }
    // The order of reads follows the stream: length code, its extra bits, distance code, its extra
    // bits.
    const std::uint32_t length = kLengthBase[length_code] + bits(kLengthExtra[length_code]);
    const int distance_code = decode(distance_table_);
    if (distance_code < 0) return;
    const std::uint32_t distance = kDistanceBase[distance_code] + bits(kDistanceExtra[distance_code]);
    if (!error_.empty()) return;
    // A distance beyond position_ would point before the first byte of output, where the window
    // holds nothing decoded.
    if (distance > position_ || distance > kWindow) {
      fail("invalid Deflate64 data: distance too far back");
      return;
    }
    copy_length_ = length;
    copy_distance_ = distance;
  }

  InputBuffer input_;
  std::vector<std::uint8_t> window_;
  std::uint64_t position_ = 0;  // bytes produced so far; the window holds the last 64 KiB
  // The next bit of the stream is the lowest one, and bit_count_ says how many are valid.
  std::uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  State state_ = State::Header;
  bool last_ = false;
  std::uint32_t stored_left_ = 0;
  // Non-zero while a match is still being copied.
  std::uint32_t copy_length_ = 0;
  std::uint32_t copy_distance_ = 0;
  Huffman lengths_table_;
  Huffman distance_table_;
  std::string error_;
};

}  // namespace

// There is no library to initialise, so unlike the bzip2 and deflate makers this one returns the
// decoder with no error case.
std::unique_ptr<Decoder> make_deflate64_decoder(const DecoderInput& input) {
  return std::make_unique<Deflate64Decoder>(input.source);
}

}  // namespace pubcore::zip
