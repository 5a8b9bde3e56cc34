#pragma once
// A private X display for tests that need a real window: Xvfb (it picks a free number itself), with a
// window manager (openbox) when one is installed, and xdotool for real key and mouse input.

#include <string>
#include <sys/types.h>

namespace vv_test {

class XDisplay {
 public:
  // `window_manager`: also start openbox on the display (it gives windows their title bar, Alt+F4 and
  // closing from the title bar); without it installed, window_manager_running() says so.
  explicit XDisplay(bool window_manager = false);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // ":N", or empty when Xvfb or xdotool is missing.
  const std::string& name() const { return name_; }
  bool window_manager_running() const { return wm_pid_ > 0; }
  // Runs xdotool on this display; its standard output.
  std::string xdotool(const std::string& args) const;
  // Runs a shell command with DISPLAY set to this display; its standard output.
  std::string run(const std::string& command) const;
  // Ends the display (and its window manager) now, as when a virtual display goes first.
  void end();

 private:
  pid_t pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string name_;
};

}  // namespace vv_test
