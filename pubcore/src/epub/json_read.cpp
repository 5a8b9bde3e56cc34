#include "epub/json_read.hpp"

#include <algorithm>

namespace pubcore::epub {

using nlohmann::json;

namespace {

// Deepest array/object nesting of the text, strings skipped. Malformed text is left to the parser.
// Checked before parsing because the parser's callback form rescans the enclosing array after every
// object, which is quadratic over long reading orders.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::expected<json, std::string> parse_package_json(std::string_view text) {
  if (nesting_depth(text) > kJsonMaxDepth) {
    return std::unexpected("JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
  }
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    // Syntax errors, and numbers too large for a double (an out_of_range error, not a parse_error).
    return std::unexpected(std::string(e.what()));
  }
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace pubcore::epub
