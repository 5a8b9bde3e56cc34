#include "model/json_read.hpp"

#include <algorithm>

namespace pubcore::model {

using nlohmann::json;

namespace {

struct Shape {
  std::size_t deepest = 0;          // array/object nesting
  std::size_t longest_string = 0;   // bytes between a string's quotes, escapes as written
};

// Measured before parsing because the parser's callback form rescans the enclosing array after every
// object, which is quadratic over long reading orders. Malformed text is left to the parser.
Shape measure(std::string_view text) {
  Shape shape;
  std::size_t depth = 0;
  std::size_t string_start = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        shape.longest_string = std::max(shape.longest_string, i - string_start);
      }
    } else if (c == '"') {
      in_string = true;
      string_start = i + 1;
    } else if (c == '[' || c == '{') {
      shape.deepest = std::max(shape.deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (in_string) shape.longest_string = std::max(shape.longest_string, text.size() - string_start);
  return shape;
}

}  // namespace

std::expected<json, std::string> parse_package_json(std::string_view text) {
  const Shape shape = measure(text);
  if (shape.deepest > kJsonMaxDepth) {
    return std::unexpected("JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
  }
  if (shape.longest_string > kMaxJsonStringBytes) {
    return std::unexpected("JSON string longer than " + std::to_string(kMaxJsonStringBytes) + " bytes");
  }
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    // Syntax errors, and numbers too large for a double (an out_of_range error, not a parse_error).
    return std::unexpected(std::string(e.what()));
  }
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace pubcore::model
