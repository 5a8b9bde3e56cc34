#pragma once
// The shell's own commands ("plugin:<group>|<command>"): the grants of window `main` and the ones the page
// uses (name and version, full screen and theme, the message dialog, log lines, URL opening).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/commands/command_args.hpp"
#include "lib/commands/command_reply.hpp"
#include "shell/platform/dialogs.hpp"

namespace app::shell {

inline constexpr std::string_view kProductName = "vortaviewer";
inline constexpr std::string_view kProductVersion = "1.8.5";

// What the built-in commands act on.
class BuiltinHost {
 public:
  virtual ~BuiltinHost() = default;
  virtual std::expected<void, std::string> set_fullscreen(bool on) = 0;
  virtual std::expected<bool, std::string> is_fullscreen() = 0;
  virtual std::expected<void, std::string> set_theme(const std::optional<std::string>& theme) = 0;
  virtual std::optional<std::string> theme() = 0;
  virtual platform::Dialogs& dialogs() = 0;
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

// True for a key the window's grants name (its label is "main" and its content is local).
bool builtin_granted(std::string_view key);
// The refusal of a call no grant allows.
std::string acl_refusal(std::string_view key);

// Runs a shell command (any key beginning "plugin:") and answers it.
void run_builtin(std::string_view key, const lib::CommandPayload& payload, const lib::Responder& respond,
                 BuiltinHost& host);

}  // namespace app::shell
