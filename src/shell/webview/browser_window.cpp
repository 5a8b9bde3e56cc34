/*
 * Turns window requests into DevTools calls that, focus aside, block until answered. Size and full
 * screen first resolve the page target to a window id and use the browser's own session, while the
 * colour scheme uses the page's. The reader thread delivers the answers, so a call made there
 * would only wait out its limit.
 */
#include "shell/webview/browser_window.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace app::shell::webview {

using Json = nlohmann::json;

std::expected<int, std::string> BrowserWindow::window_id(std::chrono::milliseconds bound) {
  auto r = page_.client->call("Browser.getWindowForTarget", {{"targetId", page_.target}}, "", bound);
  if (!r) return std::unexpected(r.error());
  return (*r).value("windowId", 0);
}

std::expected<void, std::string> BrowserWindow::set_inner_size(double width, double height) {
  auto id = window_id(kStartUpBound);
  if (!id) return std::unexpected(id.error());
  // Any number may come from the command line; the browser refuses sizes below 1 and cannot draw a
  // window much larger than a screen.
  auto extent = [](double v) { return std::isnan(v) ? 1 : int(std::lround(std::clamp(v, 1.0, 8192.0))); };
  // A request for 0 by 1280.4 goes out as 1 by 1280, and 20000 as 8192; NaN becomes 1 because
  // lround has no defined result for it.
  auto r = page_.client->call("Browser.setContentsSize",
                              {{"windowId", *id}, {"width", extent(width)}, {"height", extent(height)}}, "",
                              kStartUpBound);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> BrowserWindow::set_fullscreen(bool on) {
  auto id = window_id();
  if (!id) return std::unexpected(id.error());
  auto r = page_.client->call("Browser.setWindowBounds",
                         {{"windowId", *id}, {"bounds", {{"windowState", on ? "fullscreen" : "normal"}}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<bool, std::string> BrowserWindow::is_fullscreen() {
  auto id = window_id();
  if (!id) return std::unexpected(id.error());
  // Asked of the browser each time, so a change made outside set_fullscreen is seen too.
  auto r = page_.client->call("Browser.getWindowBounds", {{"windowId", *id}});
  if (!r) return std::unexpected(r.error());
  return (*r)["bounds"].value("windowState", "") == "fullscreen";
}

std::expected<void, std::string> BrowserWindow::set_theme(const std::optional<std::string>& theme) {
  auto r = page_.client->call("Emulation.setEmulatedMedia",
                         {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", theme.value_or("")}}})}},
                         page_.session);
  if (!r) return std::unexpected(r.error());
  // Kept only after the browser accepted it, so after a failure theme() still gives the last one
  // applied.
  theme_ = theme;
  return {};
}

void BrowserWindow::focus() {
  // With no callback, a failure is not reported.
  if (page_.client) page_.client->send("Target.activateTarget", {{"targetId", page_.target}}, "", nullptr);
}

}  // namespace app::shell::webview
