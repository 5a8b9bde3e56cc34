#include "shell/platform/x11_window_guard.hpp"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

#include "lib/base/log.hpp"
#include "shell/platform/x11_library.hpp"

#ifdef VV_HAVE_X11_HEADERS
#include <X11/keysym.h>
#endif

namespace app::shell::platform {

#ifdef VV_HAVE_X11_HEADERS
namespace {

struct Key {
  KeySym symbol;
  unsigned int modifiers;
};

constexpr unsigned int kCtrl = ControlMask, kShift = ShiftMask, kAlt = Mod1Mask;

// What the browser does with each: developer tools (F12, Ctrl+Shift+I/J/C), the downloads page (Ctrl+J),
// new windows and tabs (Ctrl+N, Ctrl+T, Ctrl+Shift+N, Ctrl+Shift+T), closing or quitting (Ctrl+Shift+W,
// Ctrl+Shift+Q), bookmarks (Ctrl+D, Ctrl+Shift+D, Ctrl+Shift+B), clearing browsing data
// (Ctrl+Shift+Delete), its help pages on the web (F1), its home page (Alt+Home), tab search and tab
// switching (Ctrl+Shift+A, Ctrl+Tab, Ctrl+Shift+Tab, Alt+1 to Alt+9), its menus (Alt+F, Alt+E) and the
// address and search boxes it would focus (Ctrl+L, Ctrl+K, F6, Shift+F6).
constexpr Key kKeys[] = {
    {XK_F12, 0},          {XK_i, kCtrl | kShift}, {XK_j, kCtrl | kShift}, {XK_c, kCtrl | kShift},
    {XK_j, kCtrl},        {XK_n, kCtrl},          {XK_n, kCtrl | kShift}, {XK_t, kCtrl},
    {XK_t, kCtrl | kShift}, {XK_w, kCtrl | kShift}, {XK_q, kCtrl | kShift}, {XK_d, kCtrl},
    {XK_d, kCtrl | kShift}, {XK_b, kCtrl | kShift}, {XK_Delete, kCtrl | kShift}, {XK_F1, 0},
    {XK_Home, kAlt},      {XK_a, kCtrl | kShift}, {XK_Tab, kCtrl},        {XK_Tab, kCtrl | kShift},
    {XK_1, kAlt},         {XK_2, kAlt},           {XK_3, kAlt},           {XK_4, kAlt},
    {XK_5, kAlt},         {XK_6, kAlt},           {XK_7, kAlt},           {XK_8, kAlt},
    {XK_9, kAlt},         {XK_f, kAlt},           {XK_e, kAlt},           {XK_l, kCtrl},
    {XK_k, kCtrl},        {XK_F6, 0},             {XK_F6, kShift},
};

// A grab names exact modifiers: the same key with Caps Lock or Num Lock on is another grab.
constexpr unsigned int kLockStates[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// A window can go between finding it and acting on it; the default handler would end the program.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The display can go before the program (a virtual display ended first): Xlib would end the whole
// program at once, and with it the orderly close of the browser. Only this connection ends.
void connection_lost(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }
int report_lost_connection(Display*) {
  lib::log_warn("browser window: the X11 display has gone");
  return 0;
}

struct Session {
  x11::Library& x;
  Display* d;
  pid_t pid;
  const std::string& title;
  Atom pid_atom, name_atom, utf8_atom;
  std::set<Window> grabbed;

  void set_title(Window w) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int size = int(title.size());
    x.change_property(d, w, name_atom, utf8_atom, 8, PropModeReplace, bytes, size);
    x.change_property(d, w, XA_WM_NAME, utf8_atom, 8, PropModeReplace, bytes, size);
  }

  std::string title_of(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (x.get_property(d, w, name_atom, 0, 1024, False, utf8_atom, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      out.assign(reinterpret_cast<const char*>(data), count);
      x.free(data);
    }
    return out;
  }

  // A dialog of the browser (a print or file dialog) names the window it belongs to; it keeps its title.
  bool is_dialog(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool dialog = false;
    if (x.get_property(d, w, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      dialog = count == 1;
      x.free(data);
    }
    return dialog;
  }

  // A window of the browser: its keys taken, its title watched.
  void take(Window w) {
    if (!grabbed.insert(w).second) return;
    x.select_input(d, w, PropertyChangeMask);
    for (const Key& key : kKeys) {
      const KeyCode code = x.keysym_to_keycode(d, key.symbol);
      if (code == 0) continue;
      for (unsigned int lock : kLockStates)
        x.grab_key(d, code, key.modifiers | lock, w, False, GrabModeAsync, GrabModeAsync);
    }
    hold_title(w);
  }

  // The window's title is the program's name whatever the browser makes of its page (a name made from
  // its start address at first, a web page's title later).
  void hold_title(Window w) {
    if (title_of(w) != title && !is_dialog(w)) set_title(w);
  }

  void scan(Window from, int depth) {
    std::vector<Window> windows;
    x11::windows_of_pid(x, d, from, pid_atom, pid, depth, windows);
    for (Window w : windows) take(w);
  }
};

}  // namespace
#endif

X11WindowGuard::X11WindowGuard(pid_t pid, std::string title) : pid_(pid), title_(std::move(title)) {
#ifdef VV_HAVE_X11_HEADERS
  if (!std::getenv("DISPLAY")) return;
  thread_ = std::thread([this] { run(); });
#endif
}

X11WindowGuard::~X11WindowGuard() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void X11WindowGuard::run() {
#ifdef VV_HAVE_X11_HEADERS
  x11::Library x;
  if (!x.load()) return lib::log_warn("browser window: libX11 is not available; the browser's own keys stay on");
  Display* d = x.open_display(nullptr);
  if (!d) return lib::log_warn("browser window: no X11 display; the browser's own keys stay on");
  x.set_error_handler(ignore_error);
  std::atomic<bool> lost{false};
  if (x.set_io_error_exit_handler) {
    x.set_io_error_handler(report_lost_connection);
    x.set_io_error_exit_handler(d, connection_lost, &lost);
  }
  Session s{x, d, pid_, title_, x.intern_atom(d, "_NET_WM_PID", False), x.intern_atom(d, "_NET_WM_NAME", False),
            x.intern_atom(d, "UTF8_STRING", False), {}};
  const Window root = DefaultRootWindow(d);
  // New top-level windows are seen as they are made, before a window manager shows them.
  x.select_input(d, root, SubstructureNotifyMask);
  x.sync(d, False);
  s.scan(root, 3);
  const auto started = std::chrono::steady_clock::now();
  auto next_scan = started;
  while (!stop_ && !lost) {
    pollfd connection{ConnectionNumber(d), POLLIN, 0};
    ::poll(&connection, 1, 100);
    while (!lost && x.pending(d) > 0) {
      XEvent event;
      x.next_event(d, &event);
      if (event.type == CreateNotify) {
        // Its process id may come a moment later, as a property change. Other programs' new windows are
        // watched only while the browser starts (until its first window is found, however long a busy
        // machine takes to show it, and a while after); its later windows are found by the scans.
        if (!s.grabbed.empty() && std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) continue;
        x.select_input(d, event.xcreatewindow.window, PropertyChangeMask);
        if (x11::window_of_pid(x, d, event.xcreatewindow.window, s.pid_atom, pid_)) s.take(event.xcreatewindow.window);
      } else if (event.type == PropertyNotify) {
        const Window w = event.xproperty.window;
        if (s.grabbed.contains(w)) {
          if (event.xproperty.atom == s.name_atom || event.xproperty.atom == XA_WM_NAME) s.hold_title(w);
        } else if (event.xproperty.atom == s.pid_atom && x11::window_of_pid(x, d, w, s.pid_atom, pid_)) {
          s.take(w);
        }
      }
      // Taken key presses: dropped.
    }
    if (auto now = std::chrono::steady_clock::now(); !lost && now >= next_scan) {
      s.scan(root, 3);
      next_scan = now + std::chrono::seconds(2);
    }
  }
  // A lost connection is left as it is: closing it would only report the loss again.
  if (!lost) x.close_display(d);
#endif
}

}  // namespace app::shell::platform
