/*
 * Asks the window manager to keep a process's windows below others and off the taskbar. A detached
 * thread opens its own display connection, searches the window tree until a match turns up or
 * three minutes pass, then sends one message per window and hint. The outcome goes only to the
 * log, so the caller cannot learn of it.
 */
#include "shell/platform/x11_hints.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lib/base/log.hpp"
#include "shell/platform/x11_library.hpp"

namespace app::shell::platform {

#ifdef VV_HAVE_X11_HEADERS
namespace {

void set_hints(pid_t pid) {
  x11::Library x;
  if (!x.load()) return lib::log_warn("no-focus mode: libX11 is not available; window hints not set");
  Display* d = x.open_display(nullptr);
  if (!d) return lib::log_warn("no-focus mode: no X11 display; window hints not set");
  Atom pid_atom = x.intern_atom(d, "_NET_WM_PID", False);
  Atom state = x.intern_atom(d, "_NET_WM_STATE", False);
  Atom below = x.intern_atom(d, "_NET_WM_STATE_BELOW", False);
  Atom skip_taskbar = x.intern_atom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
  Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  // A busy machine can take long to show the window after start-up; this thread waits for nothing else.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
       windows.empty() && std::chrono::steady_clock::now() < until;) {
    // Depth 3 from the root also reaches a window that sits inside a window manager's frame.
    x11::windows_of_pid(x, d, root, pid_atom, pid, 3, windows);
    if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (Window w : windows) {
    for (Atom hint : {below, skip_taskbar}) {
      XEvent event{};
      // A shown window changes its state by a message to the root, which the window manager
      // receives through the substructure masks. The zeroed event leaves l[2] at 0, meaning no
      // second property.
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = state;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;  // add
      event.xclient.data.l[1] = long(hint);
      event.xclient.data.l[3] = 1;  // from a normal application
      x.send_event(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
  }
  x.flush(d);
  x.close_display(d);
  if (windows.empty()) lib::log_warn("no-focus mode: the window was not found on the X11 display; hints not set");
  else lib::log_info("no-focus mode: window kept below others and off the taskbar");
}

}  // namespace
#endif

void apply_nofocus_hints(pid_t pid) {
#ifdef VV_HAVE_X11_HEADERS
  if (!std::getenv("DISPLAY")) return lib::log_warn("no-focus mode: no X11 display; window hints not set");
  // The id is copied into the thread, which outlives this call.
  std::thread([pid] { set_hints(pid); }).detach();
#else
  (void)pid;
  lib::log_warn("no-focus mode: built without X11 support; window hints not set");
#endif
}

}  // namespace app::shell::platform
