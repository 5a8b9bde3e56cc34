#include "lib/commands/dispatcher.hpp"

#include <atomic>
#include <cstdio>

#include "lib/commands/command_table.hpp"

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
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string type_reason(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

// A message in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

CommandReply CommandReply::json(const nlohmann::ordered_json& value) {
  return {Kind::Json, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}
CommandReply CommandReply::raw(std::vector<std::uint8_t> bytes) { return {Kind::Bytes, {}, std::move(bytes)}; }
CommandReply CommandReply::failure(std::string text) { return {Kind::Failure, std::move(text), {}}; }

std::string task_panic_text(std::uint64_t id, const std::optional<std::string>& message) {
  std::string text = "task " + std::to_string(id) + " panicked";
  if (message) text += " with message " + debug_quoted(*message);
  return text;
}

std::string task_cancelled_text(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

std::string unavailable_command_text(std::string_view command) {
  return "command " + std::string(command) + " is not available in this build";
}

std::string CommandArgs::refuse(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::expected<const nlohmann::json*, std::string> CommandArgs::lookup(std::string_view key, bool optional) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_))
    return std::unexpected(refuse(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
  const auto& object = std::get<nlohmann::json>(payload_);
  const nlohmann::json* value = nullptr;
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) value = &*it;
  }
  if (!value && !optional)
    return std::unexpected(refuse(key, "command " + command_ + " missing required key " + std::string(key)));
  return value;
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(refuse(key, type_reason(**value, "a string")));
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  auto value = lookup(key, true);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return std::unexpected(refuse(key, type_reason(**value, "a string")));
  return std::optional<std::string>((*value)->get<std::string>());
}

std::expected<float, std::string> CommandArgs::number(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number()) return std::unexpected(refuse(key, type_reason(**value, "f32")));
  return static_cast<float>((*value)->get<double>());
}

std::expected<std::vector<std::string>, std::string> CommandArgs::texts(std::string_view key) const {
  auto value = lookup(key, false);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array()) return std::unexpected(refuse(key, type_reason(**value, "a sequence")));
  std::vector<std::string> out;
  for (const auto& item : **value) {
    if (!item.is_string()) return std::unexpected(refuse(key, type_reason(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

const std::vector<std::string_view>& Dispatcher::command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : command_table()) out.push_back(entry.name);
    return out;
  }();
  return names;
}

bool Dispatcher::dispatch(std::string_view name, CommandPayload payload, Responder respond) {
  const CommandEntry* entry = find_command(name);
  if (!entry) return false;
  // Every call is answered exactly once, whatever path it takes.
  auto once = std::make_shared<std::atomic<bool>>(false);
  Responder answer = [once, respond = std::move(respond)](CommandReply reply) {
    if (!once->exchange(true)) respond(std::move(reply));
  };
  CommandContext context{bodies_, app_, runtime_};
  if (entry->thread == CommandThread::Main) {
    try {
      entry->run(context, payload, answer);
    } catch (const std::exception& e) {
      answer(CommandReply::failure(e.what()));
    }
    return true;
  }
  auto shared_payload = std::make_shared<CommandPayload>(std::move(payload));
  runtime_.spawn([entry, context, shared_payload, answer] { entry->run(context, *shared_payload, answer); },
                 [answer](std::string failure) { answer(CommandReply::failure(std::move(failure))); });
  return true;
}

}  // namespace app::lib
