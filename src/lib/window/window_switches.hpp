#pragma once
// The two window switches of the command line: no-focus mode and the initial window size.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::lib {

struct WindowSize {
  double width;
  double height;
};

// True when an argument is exactly "--nofocus", else when `env_value` (VORTAVIEWER_NOFOCUS) is exactly "1".
bool nofocus_mode(const std::vector<std::string>& args, const std::optional<std::string>& env_value);
// The same over this process's arguments and environment, read anew at every call.
bool nofocus_mode();

// The first "--size=V" or "--size V" of the arguments, parsed as "W x H"; nothing when absent or unparsable.
std::optional<WindowSize> window_size_arg(const std::vector<std::string>& args);
// One size value: two numbers split at the first "x" or "X", blanks around each allowed.
std::optional<WindowSize> parse_window_size(std::string_view value);

// The process's command line (from /proc/self/cmdline), the program path first.
std::vector<std::string> process_args();

}  // namespace app::lib
