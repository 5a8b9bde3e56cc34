/*
 * Resolves libX11 functions into a table of pointers and uses that table to find the windows of a
 * process. load() must have returned true before anything is called through the table. The search
 * walks down the window tree from a given window, compares each one's process id property and
 * stops descending at a match. Without the X11 headers at build time the table and the search are
 * left out, and including files test VV_HAVE_X11_HEADERS for that.
 */
#pragma once
// libX11 loaded at run time (the program runs without it on Wayland-only or headless machines), and the
// search for the top-level windows of a process.

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#define VV_HAVE_X11_HEADERS 1

#include <dlfcn.h>
#include <sys/types.h>

#include <vector>

namespace app::shell::platform::x11 {

// The function pointers hold no usable value until load() has filled them. Nothing here closes the
// handle, so the library stays mapped after the object is gone.
struct Library {
  void* handle = nullptr;
  // The types come from the header's declarations; decltype does not evaluate its operand, so
  // naming the functions here needs no linking against libX11.
  decltype(&XOpenDisplay) open_display;
  decltype(&XCloseDisplay) close_display;
  decltype(&XInternAtom) intern_atom;
  decltype(&XQueryTree) query_tree;
  decltype(&XGetWindowProperty) get_property;
  decltype(&XFree) free;
  decltype(&XSendEvent) send_event;
  decltype(&XFlush) flush;
  decltype(&XKeysymToKeycode) keysym_to_keycode;
  decltype(&XGrabKey) grab_key;
  decltype(&XPending) pending;
  decltype(&XNextEvent) next_event;
  decltype(&XSetErrorHandler) set_error_handler;
  decltype(&XSync) sync;
  decltype(&XSelectInput) select_input;
  decltype(&XChangeProperty) change_property;
  decltype(&XSetIOErrorHandler) set_io_error_handler;
  // Only in libX11 1.7 and later; may be null.
  decltype(&XSetIOErrorExitHandler) set_io_error_exit_handler;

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
    keysym_to_keycode = reinterpret_cast<decltype(keysym_to_keycode)>(sym("XKeysymToKeycode"));
    grab_key = reinterpret_cast<decltype(grab_key)>(sym("XGrabKey"));
    pending = reinterpret_cast<decltype(pending)>(sym("XPending"));
    next_event = reinterpret_cast<decltype(next_event)>(sym("XNextEvent"));
    set_error_handler = reinterpret_cast<decltype(set_error_handler)>(sym("XSetErrorHandler"));
    sync = reinterpret_cast<decltype(sync)>(sym("XSync"));
    select_input = reinterpret_cast<decltype(select_input)>(sym("XSelectInput"));
    change_property = reinterpret_cast<decltype(change_property)>(sym("XChangeProperty"));
    set_io_error_handler = reinterpret_cast<decltype(set_io_error_handler)>(sym("XSetIOErrorHandler"));
    set_io_error_exit_handler = reinterpret_cast<decltype(set_io_error_exit_handler)>(sym("XSetIOErrorExitHandler"));
    // The exit handler setter is left out of this check, so an older libX11 still loads and users
    // of that pointer must test it first.
    return open_display && close_display && intern_atom && query_tree && get_property && free && send_event &&
           flush && keysym_to_keycode && grab_key && pending && next_event && set_error_handler && sync &&
           select_input && change_property && set_io_error_handler;
  }
};

inline bool window_of_pid(Library& x, Display* d, Window w, Atom pid_atom, pid_t pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool match = false;
  if (x.get_property(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands back format 32 items as unsigned long, 8 bytes each on 64-bit Linux, hence the
    // cast to that type and not to a 32-bit one. A window without the property yields no item and
    // so no match.
    match = count == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
    x.free(data);
  }
  return match;
}

// The windows of `pid` at most `depth` levels below `w` (a window manager puts a frame around each
// top-level window); a match's own children are not searched.
inline void windows_of_pid(Library& x, Display* d, Window w, Atom pid_atom, pid_t pid, int depth,
                           std::vector<Window>& out) {
  if (window_of_pid(x, d, w, pid_atom, pid)) {
    out.push_back(w);
    return;
  }
  // The window itself has been tested by now, so depth 0 means this window only.
  if (depth == 0) return;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!x.query_tree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) windows_of_pid(x, d, children[i], pid_atom, pid, depth - 1, out);
  // The array belongs to the caller and is freed only after the loop has read its last id.
  if (children) x.free(children);
}

}  // namespace app::shell::platform::x11

#endif
