/*
 * Turns a Range header value into inclusive byte positions and builds the 200, 206 or 416 answer
 * around the bytes. One parser serves a strict and a lenient reading. Bytes already in memory are
 * read leniently and fall back to the whole content when no range results, while a resource is
 * read strictly and answers 416 instead. Both ways of cutting end in the same 206 builder, which
 * takes its lengths from the range and not from the body.
 */
#include "lib/serve/byte_ranges.hpp"

#include <algorithm>

namespace app::lib {
namespace {

constexpr std::string_view kPrefix = "bytes=";

// An optional single "+" then one or more ASCII digits, fitting in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
    // still fits (it gives UINT64_MAX), but a 6 lowers the limit to 1844674407370955160 and the
    // number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t total, bool lenient) {
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  const auto dash = value.find('-');
  const std::string_view start_text = value.substr(0, dash);
  // Without a dash the whole text is the start and the end stays empty, so "bytes=5" reads like
  // "bytes=5-".
  const std::string_view end_text = dash == std::string_view::npos ? std::string_view{} : value.substr(dash + 1);
  const std::uint64_t last = total == 0 ? 0 : total - 1;

  ByteRange range;
  if (start_text.empty()) {
    auto n = parse_number(end_text);
    if (!n) {
      if (!lenient) return std::nullopt;
      n = 0;
    }
    // A suffix counts from the end: with 1000 bytes "-200" gives 800-999 and "-5000" gives
    // everything. "-0" gives start 1000, which the last test refuses.
    range.start = *n > total ? 0 : total - *n;
    range.end = last;
  } else {
    auto start = parse_number(start_text);
    if (!start) {
      if (!lenient) return std::nullopt;
      start = 0;
    }
    range.start = *start;
    const auto end = parse_number(end_text);
    // A missing or unreadable end means the last byte in both readings, and a larger end is
    // clamped to it.
    range.end = end ? std::min(*end, last) : last;
  }
  // With a total of 0 this refuses every range, so the 0 standing in for the last position is not
  // used.
  if (range.start >= total || range.end < range.start) return std::nullopt;
  return range;
}

std::string content_range(std::uint64_t start, std::uint64_t end, std::uint64_t total) {
  return "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total);
}

// The body must already hold exactly the bytes of the range, since Content-Length is computed from
// the range alone.
EpubResponse partial(std::string_view media_type, ByteRange range, std::uint64_t total,
                     std::vector<std::uint8_t> body) {
  EpubResponse out{206, base_response_headers(media_type), std::move(body)};
  out.headers.emplace_back("Content-Range", content_range(range.start, range.end, total));
  out.headers.emplace_back("Content-Length", std::to_string(range.end - range.start + 1));
  return out;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total) {
  return parse_range(value, total, false);
}

std::optional<ByteRange> parse_byte_range_lenient(std::string_view value, std::uint64_t total) {
  return parse_range(value, total, true);
}

Headers base_response_headers(std::string_view media_type) {
  return {{"Access-Control-Expose-Headers", "*"},
          {"Content-Type", std::string(media_type)},
          {"Accept-Ranges", "bytes"}};
}

EpubResponse range_response_from_bytes(std::string_view media_type, std::vector<std::uint8_t> bytes,
                                       const std::optional<std::string>& range) {
  const std::uint64_t total = bytes.size();
  if (range) {
    if (const auto r = parse_byte_range_lenient(*range, total)) {
      // Slide the slice to the front of the buffer we already own rather than copy it.
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(r->end + 1), bytes.end());
      // The tail has to go first, because both positions count from the original front. For 2-5 of
      // 10 bytes, erasing from 6 and then the first 2 leaves 4 bytes.
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(r->start));
      return partial(media_type, *r, total, std::move(bytes));
    }
  }
  EpubResponse out{200, base_response_headers(media_type), std::move(bytes)};
  out.headers.emplace_back("Content-Length", std::to_string(total));
  return out;
}

std::expected<EpubResponse, std::string> range_response_from_resource(const pubcore::resource::OpenResource& resource,
                                                                      std::string_view range, std::uint64_t cap) {
  const std::uint64_t total = resource.length();
  const std::string_view media_type = resource.media_type();
  auto r = parse_byte_range(range, total);
  if (!r) {
    EpubResponse out{416, base_response_headers(media_type), {}};
    out.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
    return out;
  }
  // A cap of 0 means no limit. With a 4 MiB cap, "0-" on a longer resource becomes 0-4194303, and
  // Content-Range tells the client where the piece stopped.
  if (cap > 0 && r->end - r->start >= cap) r->end = r->start + cap - 1;
  const std::uint64_t wanted = r->end - r->start + 1;
  auto bytes = resource.read(r->start, wanted);
  if (!bytes) return std::unexpected(bytes.error());
  const std::uint64_t got = bytes->size();
  // A short body would contradict the Content-Length sent with it, so it becomes an error text.
  if (got != wanted)
    return std::unexpected("resource truncated: read " + std::to_string(got) + " of " + std::to_string(wanted) +
                           " bytes at " + std::to_string(r->start) + " (total " + std::to_string(total) + ")");
  return partial(media_type, *r, total, std::move(*bytes));
}

}  // namespace app::lib
