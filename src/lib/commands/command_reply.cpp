/*
 * Builds the three kinds of reply, each filling only its own field; invalid UTF-8 in JSON is
 * replaced instead of throwing.
 */
#include "lib/commands/command_reply.hpp"

namespace app::lib {

CommandReply CommandReply::json(const nlohmann::ordered_json& value) {
  return {Kind::Json, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}
CommandReply CommandReply::raw(std::vector<std::uint8_t> bytes) { return {Kind::Bytes, {}, std::move(bytes)}; }
CommandReply CommandReply::failure(std::string text) { return {Kind::Failure, std::move(text), {}}; }

}  // namespace app::lib
