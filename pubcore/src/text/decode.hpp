#pragma once
// Decoding a whole buffer in a WHATWG encoding, without any byte-order-mark handling.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "text/encoding_label.hpp"

namespace pubcore::text {

// UTF-8 text; every malformed sequence becomes U+FFFD.
std::string decode_lossy(const Encoding& encoding, std::span<const std::uint8_t> bytes);
std::string decode_lossy(const Encoding& encoding, std::string_view bytes);

// UTF-8 text, or nothing when the bytes hold a malformed sequence.
std::optional<std::string> decode_strict(const Encoding& encoding, std::span<const std::uint8_t> bytes);
std::optional<std::string> decode_strict(const Encoding& encoding, std::string_view bytes);

}  // namespace pubcore::text
