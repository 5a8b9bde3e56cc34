#pragma once
// The one answer of a command call: JSON text, raw bytes or a failure text.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::lib {

struct CommandReply {
  enum class Kind { Json, Bytes, Failure };
  Kind kind = Kind::Json;
  std::string text;                 // JSON text, or the failure text
  std::vector<std::uint8_t> bytes;  // Kind::Bytes only

  static CommandReply json(const nlohmann::ordered_json& value);
  static CommandReply raw(std::vector<std::uint8_t> bytes);
  static CommandReply failure(std::string text);
};
using Responder = std::function<void(CommandReply)>;

using JsonResult = std::expected<nlohmann::ordered_json, std::string>;

}  // namespace app::lib
