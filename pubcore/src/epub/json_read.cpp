#include "epub/json_read.hpp"

namespace pubcore::epub {

using nlohmann::json;

std::expected<json, std::string> parse_package_json(std::string_view text) {
  bool too_deep = false;
  // The callback sees the depth of the enclosing containers; discarding a value that would open level
  // kJsonMaxDepth + 1 keeps it from being built at all.
  const json::parser_callback_t limit_depth = [&](int depth, json::parse_event_t event, json&) {
    const bool opens = event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= kJsonMaxDepth) too_deep = true;
    return !too_deep;
  };
  try {
    json value = json::parse(text, limit_depth);
    if (too_deep) {
      return std::unexpected("JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
    }
    return value;
  } catch (const json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace pubcore::epub
