#pragma once
// Child processes started from an argument vector, never through a shell.

#include <expected>
#include <string>
#include <vector>

#include <sys/types.h>

namespace app::shell::platform {

struct ProcessResult {
  int exit_code = -1;      // -1 when ended by a signal
  std::string out;         // standard output
};

// Runs the program (looked up in PATH) and waits for it, collecting its standard output (capped at 1 MiB).
std::expected<ProcessResult, std::string> run_and_capture(const std::vector<std::string>& argv);
// Starts the program and lets it run on its own; it is reaped by a background thread.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv);

}  // namespace app::shell::platform
