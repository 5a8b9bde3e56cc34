#pragma once
// The page side of the bridge is the page's own module (viewer/src/services/bridge.js, contract in
// viewer/BRIDGE.md): it takes the binding `__vvInvoke` off the page when it loads, asks once for the
// page load's key and sends JSON {key, id, cmd, args} (with "blob" naming an argument it holds as a Blob,
// fetched with `blob`); answers and events reach it through `window.__vvBridge` (key, resolve,
// resolveBytes, reject, emit), each with the key. It also sends
// clicks on links that should open outside to the system's URL opener.

#include <string_view>

namespace app::shell::webview {

inline constexpr std::string_view kBindingName = "__vvInvoke";

}  // namespace app::shell::webview
