/*
 * Builds the failure texts for tasks that panicked or were cancelled, quoting a panic's message so
 * that it stays on one line.
 */
#include "lib/commands/async_runtime.hpp"

#include <cstdio>
#include <string_view>

namespace app::lib {
namespace {

// A message in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get escaped as
    // control characters.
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

// Task 7 with message "bad" gives: task 7 panicked with message "bad". Without a message the text
// ends at "panicked".
std::string task_panic_text(std::uint64_t id, const std::optional<std::string>& message) {
  std::string text = "task " + std::to_string(id) + " panicked";
  if (message) text += " with message " + debug_quoted(*message);
  return text;
}

std::string task_cancelled_text(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

}  // namespace app::lib
