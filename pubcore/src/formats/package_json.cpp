#include "formats/package_json.hpp"

#include <algorithm>

#include "epub/json_read.hpp"
#include "epub/xml.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {
namespace {

// Deepest array/object nesting of the text, strings skipped. Malformed text is left to the parser.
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

// The nesting is checked before parsing, so the parser runs without a callback: its callback form
// rescans the enclosing array at the end of every object, which is quadratic over long reading orders.
std::expected<nlohmann::json, std::string> parse_bounded(std::string_view text) {
  if (nesting_depth(text) > epub::kJsonMaxDepth) {
    return std::unexpected("JSON nested deeper than " + std::to_string(epub::kJsonMaxDepth) + " levels");
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> read_package_json(const zip::Archive& archive, std::string_view name) {
  const auto bytes = zip::read_entry(archive, name, epub::kXmlEntryCap);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = parse_bounded({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (!value) return std::unexpected(std::string(name) + " 파싱 실패: " + value.error());
  return value;
}

}  // namespace pubcore::formats
