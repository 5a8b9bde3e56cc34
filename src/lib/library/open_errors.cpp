#include "lib/library/open_errors.hpp"

#include <mutex>
#include <utility>

#include "text/utf8.hpp"

namespace app::lib {
namespace {

// The pending open error: process-wide by design, so an error raised before the page listens survives.
struct PendingOpenError {
  std::mutex mutex;
  nlohmann::json value;  // null when empty
};

PendingOpenError& pending_open_error() {
  static PendingOpenError slot;
  return slot;
}

}  // namespace

nlohmann::json OpenError::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  out["detail"] = pubcore::text::lossy_utf8(detail);
  out["userMessage"] = user_message ? nlohmann::json(pubcore::text::lossy_utf8(*user_message)) : nlohmann::json(nullptr);
  return out;
}

void emit_open_error(AppHandle& app, const nlohmann::json& value) {
  {
    auto& slot = pending_open_error();
    std::lock_guard lock(slot.mutex);
    slot.value = value;
  }
  try {
    app.emit("open-error", value);
  } catch (...) {
    // A page that cannot be reached loses nothing: the pending slot still holds the error.
  }
}

nlohmann::json take_open_error() {
  auto& slot = pending_open_error();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.value, nullptr);
}

}  // namespace app::lib
