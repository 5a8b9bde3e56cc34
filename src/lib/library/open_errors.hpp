#pragma once
// Open errors: the payload of `open-error` and the process-wide pending slot that keeps the last one
// until the page asks for it, so an error raised before the page listens is not lost.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/base/app_handle.hpp"

namespace app::lib {

struct OpenError {
  std::string detail;
  std::optional<std::string> user_message;
  // {"detail": ..., "userMessage": ... or null}
  nlohmann::json to_json() const;
};

// Stores a copy of the value as the pending open error, then emits `open-error` with it.
void emit_open_error(AppHandle& app, const nlohmann::json& value);
// Takes the pending open error out (null when there is none); the slot is empty afterwards.
nlohmann::json take_open_error();

}  // namespace app::lib
