#pragma once
// The window around the page: its size, full screen, colour scheme and focus. Its calls wait for their
// answer on the main thread, so those made while the program runs keep the ordinary limit: a hung
// browser must not hold the program for long.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "shell/webview/page_session.hpp"

namespace app::shell::webview {

class BrowserWindow {
 public:
  explicit BrowserWindow(const PageSession& page) : page_(page) {}

  // Sizes the window so that the page gets this many logical pixels. Done while the program starts, so
  // its calls have the start-up limit.
  std::expected<void, std::string> set_inner_size(double width, double height);
  std::expected<void, std::string> set_fullscreen(bool on);
  std::expected<bool, std::string> is_fullscreen();
  std::expected<void, std::string> set_theme(const std::optional<std::string>& theme);
  std::optional<std::string> theme() const { return theme_; }
  void focus();

 private:
  std::expected<int, std::string> window_id(std::chrono::milliseconds bound = kCallBound);

  const PageSession& page_;
  std::optional<std::string> theme_;
};

}  // namespace app::shell::webview
