#pragma once
// JSON in and out of the publication model. Package JSON is untrusted: its nesting is bounded so that
// later walks and writes of the value cannot run deep, and its strings so that one value cannot carry a
// book's worth of memory. Output replaces invalid UTF-8 (path-derived texts need not be UTF-8) instead of
// throwing.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/limits.hpp"

namespace pubcore::model {

// Parses JSON read from a package. Nesting deeper than kJsonMaxDepth arrays/objects, or a string longer
// than kMaxJsonStringBytes as written, fails like any malformed JSON, with a text.
std::expected<nlohmann::json, std::string> parse_package_json(std::string_view text);

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const nlohmann::json& value);

}  // namespace pubcore::model
