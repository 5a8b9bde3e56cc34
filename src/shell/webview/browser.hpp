#pragma once
// The system web view: Debian's Chromium started as our child with its debugging pipe on fds 3 and 4.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace app::shell::webview {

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
// takes its language from LANGUAGE and the LC_* variables, not from a switch), and, when `temp` is given,
// TMPDIR set to it: the browser leaves folders of its own in the temporary folder, and one of ours can be
// removed whole once it has ended.
std::vector<std::string> browser_environment(const std::filesystem::path& temp = {});

// Starts the browser in a session of its own, so that a signal to the program's process group (a
// terminal's Ctrl+C, a logout, a service manager) reaches only the program, which then closes the browser
// in good order. Its standard output and error go to `output` (nowhere when empty), kept under
// `output_limit` bytes with one older file beside it ("<name>.1").
std::expected<BrowserProcess, std::string> launch_browser(const std::vector<std::string>& args,
                                                          const std::vector<std::string>& environment,
                                                          const std::filesystem::path& output = {},
                                                          std::uintmax_t output_limit = 1'000'000);

// Waits up to `grace` for the browser to end on its own (asked to close, or its pipe closed), so that it
// can write out what the page stored; only then is it asked with SIGTERM and, after a few seconds more,
// killed. Returns true when it ended within `grace`.
bool end_browser(pid_t pid, std::chrono::milliseconds grace);

// After the browser on `profile` has ended: its instance links (Singleton*), which would only point at
// a socket that is gone.
void remove_instance_links(const std::filesystem::path& profile);

}  // namespace app::shell::webview
