/*
 * Takes typed values out of a command's payload. The typed getters go through lookup, which
 * settles whether the key is there, then check the JSON type and copy the value out. Failures pass
 * through refuse, so they carry the key and the command's name. The payload is held by reference
 * and must outlive the object and what raw returns.
 */
#include "lib/commands/command_args.hpp"

#include "lib/base/json_refusals.hpp"

namespace app::lib {
namespace {

// How a JSON value is named in a type refusal.
std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // Invalid UTF-8 is replaced while dumping; the default handler would throw in the middle of
      // building a refusal.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

// The integer 5 where a string is wanted gives: invalid type: integer `5`, expected a string.
std::string type_reason(const nlohmann::json& found, std::string_view expected) {
  return invalid_type_text(describe_value(found), expected);
}

}  // namespace

std::string CommandArgs::refuse(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// The pointer leads into the payload. It is null only when `optional` is set and the key is
// absent, so callers passing false may dereference a successful result.
std::expected<const nlohmann::json*, std::string> CommandArgs::lookup(std::string_view key, bool optional) const {
  // A bytes payload is refused even for an optional key.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_))
    return std::unexpected(refuse(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  const auto& object = std::get<nlohmann::json>(payload_);
  const nlohmann::json* value = nullptr;
  // Calling find with a key needs an object; other JSON counts as having no keys.
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) value = &*it;
  }
  if (!value && !optional)
    return std::unexpected(refuse(key, "command " + command_ + " missing required key " + std::string(key)));
  return value;
}

// A JSON null is present but not a string, so it gets a type refusal rather than the missing-key
// one.
std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(refuse(key, type_reason(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return std::unexpected(value.error());
  // The pointer is tested first, since an absent key leaves nothing to ask is_null of.
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return std::unexpected(refuse(key, type_reason(**value, "a string")));
  return std::optional<std::string>((*value)->get<std::string>());
}

std::expected<float, std::string> CommandArgs::number(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number()) return std::unexpected(refuse(key, type_reason(**value, "f32")));
  // Integers are accepted too; the value is read as a double and then narrowed.
  return static_cast<float>((*value)->get<double>());
}

std::expected<std::vector<std::string>, std::string> CommandArgs::texts(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array()) return std::unexpected(refuse(key, type_reason(**value, "a sequence")));
  std::vector<std::string> out;
  for (const auto& item : **value) {
    // One item of another type refuses the whole list, and the reason describes that item. An
    // empty array gives an empty list.
    if (!item.is_string()) return std::unexpected(refuse(key, type_reason(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(refuse(key, type_reason(**value, "a boolean")));
  return (*value)->get<bool>();
}

const nlohmann::json& CommandArgs::raw(std::string_view key) const {
  // Static, so the reference returned for an absent key stays valid after the call.
  static const nlohmann::json kNull;
  const auto* object = std::get_if<nlohmann::json>(&payload_);
  if (!object || !object->is_object()) return kNull;
  auto it = object->find(key);
  return it == object->end() ? kNull : *it;
}

}  // namespace app::lib
