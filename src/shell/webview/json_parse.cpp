#include "shell/webview/json_parse.hpp"

#include <simdjson.h>

#include <cstdint>
#include <memory>

namespace app::shell::webview {
namespace {

using nlohmann::json;
using Type = simdjson::dom::element_type;

// Nesting is bounded by the parser (simdjson::DEFAULT_MAX_DEPTH), so the recursion is too.
json to_json(simdjson::dom::element element) {
  switch (element.type()) {
    case Type::ARRAY: {
      json out = json::array();
      const simdjson::dom::array items = element.get_array().value_unsafe();
      for (simdjson::dom::element item : items) out.push_back(to_json(item));
      return out;
    }
    case Type::OBJECT: {
      json out = json::object();
      const simdjson::dom::object fields = element.get_object().value_unsafe();
      // A repeated key keeps its last value, as nlohmann's parser does.
      for (const auto field : fields) out[std::string(field.key)] = to_json(field.value);
      return out;
    }
    case Type::INT64: {
      // nlohmann reads a number without a sign as unsigned; keep the same kinds.
      const std::int64_t value = element.get_int64().value_unsafe();
      return value >= 0 ? json(std::uint64_t(value)) : json(value);
    }
    case Type::UINT64: return element.get_uint64().value_unsafe();
    case Type::DOUBLE: return element.get_double().value_unsafe();
    case Type::STRING: return std::string(element.get_string().value_unsafe());
    case Type::BOOL: return element.get_bool().value_unsafe();
    case Type::NULL_VALUE: break;
  }
  return nullptr;
}

// Most messages are small: one parser per thread keeps its buffers for them. A large text gets a parser
// of its own, so that its buffers (a few times the text) are given back at once.
constexpr std::size_t kKeptParserBytes = 1 << 20;

}  // namespace

json parse_json(std::string_view text) {
  thread_local simdjson::dom::parser kept;
  std::unique_ptr<simdjson::dom::parser> own;
  simdjson::dom::parser* parser = &kept;
  if (text.size() > kKeptParserBytes) parser = (own = std::make_unique<simdjson::dom::parser>()).get();
  simdjson::dom::element root;
  if (parser->parse(text.data(), text.size(), true).get(root) == simdjson::SUCCESS) return to_json(root);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it == object.end() ? kEmpty : *it;
}

}  // namespace app::shell::webview
