/*
 * Asks the X11 window manager to keep a process's windows below the others and off the taskbar.
 * The caller returns at once, while a detached thread loads libX11, opens its own display
 * connection, searches the window tree for the process id and sends the requests to the root
 * window. A missing library, display or window ends in a log warning, and the caller gets no
 * result.
 */
#include "shell/x11_hints.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "lib/base/log.hpp"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define VV_HAVE_X11_HEADERS 1
#endif

namespace app::shell {

#ifdef VV_HAVE_X11_HEADERS
namespace {

// libX11 is loaded at run time: the program runs without it (Wayland-only or headless machines).
struct X11 {
  void* handle = nullptr;
  // The function pointers hold nothing usable until load() has returned true, which needs every
  // one of them to be found.
  decltype(&XOpenDisplay) open_display;
  decltype(&XCloseDisplay) close_display;
  decltype(&XInternAtom) intern_atom;
  decltype(&XQueryTree) query_tree;
  decltype(&XGetWindowProperty) get_property;
  decltype(&XFree) free;
  decltype(&XSendEvent) send_event;
  decltype(&XFlush) flush;

  bool load() {
    handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto sym = [this](const char* name) { return dlsym(handle, name); };
    open_display = reinterpret_cast<decltype(open_display)>(sym("XOpenDisplay"));
    close_display = reinterpret_cast<decltype(close_display)>(sym("XCloseDisplay"));
    intern_atom = reinterpret_cast<decltype(intern_atom)>(sym("XInternAtom"));
    query_tree = reinterpret_cast<decltype(query_tree)>(sym("XQueryTree"));
    get_property = reinterpret_cast<decltype(get_property)>(sym("XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(sym("XFree"));
    send_event = reinterpret_cast<decltype(send_event)>(sym("XSendEvent"));
    flush = reinterpret_cast<decltype(flush)>(sym("XFlush"));
    return open_display && close_display && intern_atom && query_tree && get_property && free && send_event && flush;
  }
};

bool window_of_pid(X11& x, Display* d, Window w, Atom pid_atom, pid_t pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool match = false;
  if (x.get_property(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit items as an array of longs, 8 bytes each on 64-bit Linux, so the value
    // is read as unsigned long although the format says 32.
    match = count == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
    x.free(data);
  }
  return match;
}

// Searches depth first, since window managers often wrap a program's window in a frame of their
// own. A match ends the descent, so windows inside it are not added. With depth 3 at the root,
// windows three levels down are still tested but their children are not.
void collect(X11& x, Display* d, Window w, Atom pid_atom, pid_t pid, int depth, std::vector<Window>& out) {
  if (window_of_pid(x, d, w, pid_atom, pid)) {
    out.push_back(w);
    return;
  }
  if (depth == 0) return;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!x.query_tree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(x, d, children[i], pid_atom, pid, depth - 1, out);
  if (children) x.free(children);
}

void set_hints(pid_t pid) {
  X11 x;
  if (!x.load()) return lib::log_warn("no-focus mode: libX11 is not available; window hints not set");
  Display* d = x.open_display(nullptr);
  if (!d) return lib::log_warn("no-focus mode: no X11 display; window hints not set");
  Atom pid_atom = x.intern_atom(d, "_NET_WM_PID", False);
  Atom state = x.intern_atom(d, "_NET_WM_STATE", False);
  Atom below = x.intern_atom(d, "_NET_WM_STATE_BELOW", False);
  Atom skip_taskbar = x.intern_atom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
  Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  // The window may appear well after the process starts: 50 tries with 100 ms pauses give it about
  // five seconds. The first try that finds a window ends the search, so later windows get no
  // hints.
  for (int attempt = 0; attempt < 50 && windows.empty(); ++attempt) {
    collect(x, d, root, pid_atom, pid, 3, windows);
    if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (Window w : windows) {
    for (Atom hint : {below, skip_taskbar}) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = state;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 1;  // add
      event.xclient.data.l[1] = long(hint);
      event.xclient.data.l[3] = 1;  // from a normal application
      // The state of a window already on screen is changed by a message to the root window, where
      // the window manager listens with these masks.
      x.send_event(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
  }
  x.flush(d);
  x.close_display(d);
  // Success here means the requests were sent; the window manager's response is not read back.
  if (windows.empty()) lib::log_warn("no-focus mode: the window was not found on the X11 display; hints not set");
  else lib::log_info("no-focus mode: window kept below others and off the taskbar");
}

}  // namespace
#endif

void apply_nofocus_hints(pid_t pid) {
#ifdef VV_HAVE_X11_HEADERS
  // Checked before the thread starts, so a machine without a display gets its warning straight
  // away.
  if (!std::getenv("DISPLAY")) return lib::log_warn("no-focus mode: no X11 display; window hints not set");
  std::thread([pid] { set_hints(pid); }).detach();
#else
  (void)pid;
  lib::log_warn("no-focus mode: built without X11 support; window hints not set");
#endif
}

}  // namespace app::shell
