#pragma once
// The browser's window on X11, kept the program's own:
// - the keys the browser acts on before the page sees them (developer tools, new windows, the downloads
//   and settings pages, its menus) are taken with passive key grabs on its window and dropped, so they
//   never reach the browser (its other keys reach the page first, which cancels them:
//   browser_keys_script.hpp);
// - its title is the program's from the moment the window exists: until the page has given it, the
//   browser would show a name made from its start address.

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace app::shell::platform {

class X11WindowGuard {
 public:
  // Starts watching for the windows of process `pid`; does nothing (and says so in the log) without an
  // X11 display. Start it before the browser makes its window.
  X11WindowGuard(pid_t pid, std::string title);
  ~X11WindowGuard();
  X11WindowGuard(const X11WindowGuard&) = delete;
  X11WindowGuard& operator=(const X11WindowGuard&) = delete;

 private:
  void run();

  pid_t pid_;
  std::string title_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace app::shell::platform
