#pragma once
// The system web view: Debian's Chromium started as our child with its debugging pipe on fds 3 and 4.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace app::shell {

struct BrowserProcess {
  pid_t pid = -1;
  int to_browser = -1;    // our end of its fd 3
  int from_browser = -1;  // our end of its fd 4
};

// The browser binary itself (the /usr/bin wrapper adds flags of its own); VORTAVIEWER_CHROMIUM names
// another (and then only that one is tried).
std::optional<std::filesystem::path> find_browser();

// The browser's arguments: app window, pipe, profile folder, no background traffic, *.localhost kept inside.
// `extra` (from VORTAVIEWER_WEBVIEW_ARGS, split at blanks) goes last.
std::vector<std::string> browser_args(const std::filesystem::path& binary, const std::filesystem::path& profile,
                                      const std::string& window_class, const std::vector<std::string>& extra,
                                      bool as_root);

// Splits VORTAVIEWER_WEBVIEW_ARGS at white space.
std::vector<std::string> extra_browser_args();

// This process's environment with the browser's interface language set to Korean (on Linux the browser
// takes its language from LANGUAGE and the LC_* variables, not from a switch).
std::vector<std::string> browser_environment();

std::expected<BrowserProcess, std::string> launch_browser(const std::vector<std::string>& args,
                                                          const std::vector<std::string>& environment);

// Ends the browser by its pid as the program ends, and waits for it: it is asked first, so it can write
// out what the page stored (reading places, settings), and killed when it has not ended after `grace`.
void kill_browser(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(3));

}  // namespace app::shell
