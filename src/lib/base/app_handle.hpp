#pragma once
// What the core of the program receives from the application shell: per-user folders, events to the
// page, managed states, the command line, focus and exit. The shell implements it over the window;
// tests implement it over temporary folders. Everything here is safe to call from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/managed_states.hpp"

namespace app::lib {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The program's folder in the user's local application data folder (holds books and logs).
  virtual std::expected<std::filesystem::path, std::string> local_data_dir() const = 0;
  // The program's folder in the user's roaming application data folder (holds voices).
  virtual std::expected<std::filesystem::path, std::string> roaming_data_dir() const = 0;
  // The log folder, `logs` in the local data folder.
  virtual std::expected<std::filesystem::path, std::string> log_dir() const {
    auto local = local_data_dir();
    if (!local) return std::unexpected(local.error());
    return *local / "logs";
  }

  // Sends an event with a JSON payload to the page.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // The process's command line, the program path first.
  virtual std::vector<std::string> args() const = 0;

  // Asks the window `main` to take the focus; failures are ignored.
  virtual void focus_main_window() {}

  // Shows an open-one-file dialog with one named filter of extensions (no dot) and waits for it; nothing
  // when the user cancels or the build has no dialog facility.
  virtual std::optional<std::filesystem::path> pick_file(std::string_view /*filter_name*/,
                                                         const std::vector<std::string>& /*extensions*/) {
    return std::nullopt;
  }

  // Asks the application to end with the given exit code.
  virtual void request_exit(int code) = 0;

  virtual ManagedStates& states() = 0;
};

}  // namespace app::lib
