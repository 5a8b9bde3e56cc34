#pragma once
// WHATWG encoding labels: a label names an encoding, which ICU decodes under its own converter name.

#include <optional>
#include <string_view>

namespace pubcore::text {

struct Encoding {
  std::string_view name;      // WHATWG name, e.g. "EUC-KR", "UTF-16LE", "windows-1252"
  std::string_view icu_name;  // ICU converter name; empty for encodings decoded by our own code
};

// The encoding a label names (ASCII case-insensitive, surrounding ASCII white space ignored),
// or nothing when the label names no encoding. "replacement" and friends give nothing too.
std::optional<Encoding> encoding_for_label(std::string_view label);

bool is_utf8(const Encoding& encoding);

}  // namespace pubcore::text
