/*
 * Guesses an image's media type from its leading bytes by trying a fixed table of rules in order;
 * the first rule whose signatures all match wins.
 */
#include "lib/library/image_type.hpp"

#include <algorithm>
#include <array>

namespace app::lib {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
};

// min_size must reach the end of the furthest signature, because matches does no bounds check of
// its own. For WebP the second one ends at 8 + 4 = 12, within the required 13.
struct ImageRule {
  std::size_t min_size;
  std::array<Signature, 2> signatures;  // unused second ones are empty
  std::string_view media_type;
};

constexpr std::array<ImageRule, 6> kRules = {{
    {3, {{{0, "\xFF\xD8\xFF"}, {0, ""}}}, "image/jpeg"},
    {4, {{{0, "\x89PNG"}, {0, ""}}}, "image/png"},
    {4, {{{0, "GIF8"}, {0, ""}}}, "image/gif"},
    {13, {{{0, "RIFF"}, {8, "WEBP"}}}, "image/webp"},
    {1, {{{0, "<"}, {0, ""}}}, "image/svg+xml"},
    {4, {{{0, "\xEF\xBB\xBF<"}, {0, ""}}}, "image/svg+xml"},
}};

// An empty signature compares nothing and matches, so one-signature rules need no special case.
bool matches(std::span<const std::uint8_t> bytes, const Signature& sig) {
  return std::equal(sig.bytes.begin(), sig.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sig.offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::string_view sniff_image_type(std::span<const std::uint8_t> bytes) {
  for (const auto& rule : kRules) {
    if (bytes.size() < rule.min_size) continue;
    if (std::ranges::all_of(rule.signatures, [&](const Signature& s) { return matches(bytes, s); }))
      return rule.media_type;
  }
  return "application/octet-stream";
}

}  // namespace app::lib
