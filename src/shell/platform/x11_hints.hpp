#pragma once
// No-focus mode on X11: the browser's window kept below all others and off the taskbar.

#include <sys/types.h>

namespace app::shell::platform {

// Sets the hints on the top-level windows of process `pid` (waiting on its own thread for them to appear); logs when
// there is no X11 display or no window was found.
void apply_nofocus_hints(pid_t pid);

}  // namespace app::shell::platform
