#pragma once
// The program's per-user folders, named after its application identifier (XDG base directories).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace app::shell::platform {

inline constexpr std::string_view kAppIdentifier = "com.vorta.vortaviewer";

struct UserDirs {
  std::filesystem::path local;     // $XDG_DATA_HOME/<id>: books, logs, the web view profile
  std::filesystem::path roaming;   // $XDG_CONFIG_HOME/<id>: voices
  std::filesystem::path runtime;   // $XDG_RUNTIME_DIR/<id>: the single-instance lock and socket
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> real_env(const char* name);

// Fails when neither the XDG variable nor HOME names an absolute folder.
std::expected<UserDirs, std::string> user_dirs(const EnvLookup& env = real_env);

}  // namespace app::shell::platform
