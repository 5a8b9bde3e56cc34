/*
 * Turns environment variables, read through a lookup the caller can replace, into the program's
 * three per-user folders. Data and config fall back to HOME, while the runtime folder falls back
 * to the temporary folder. The paths are only computed; no folder is created here.
 */
#include "shell/platform/user_dirs.hpp"

#include <unistd.h>

#include <cstdlib>

namespace app::shell::platform {

std::optional<std::string> real_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::expected<UserDirs, std::string> user_dirs(const EnvLookup& env) {
  auto base = [&](const char* variable, const char* fallback) -> std::optional<std::filesystem::path> {
    // Relative XDG values are invalid and ignored.
    if (auto v = env(variable); v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
    auto home = env("HOME");
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    return std::filesystem::path(*home) / fallback;
  };
  auto data = base("XDG_DATA_HOME", ".local/share");
  auto config = base("XDG_CONFIG_HOME", ".config");
  if (!data || !config) return std::unexpected("no home folder: set HOME or XDG_DATA_HOME and XDG_CONFIG_HOME");
  std::filesystem::path runtime;
  // The fallback puts the user id into the name, so two users sharing one temporary folder get
  // different paths.
  if (auto v = env("XDG_RUNTIME_DIR"); v && !v->empty() && v->front() == '/') runtime = *v;
  else runtime = std::filesystem::temp_directory_path() / ("vortaviewer-" + std::to_string(::getuid()));
  std::string id(kAppIdentifier);
  return UserDirs{*data / id, *config / id, runtime / id};
}

}  // namespace app::shell::platform
