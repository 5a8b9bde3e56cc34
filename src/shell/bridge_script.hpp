#pragma once
// The page side of the bridge is the page's own module (viewer/src/bridge.js): it calls the binding
// `__vvInvoke` with JSON {id, cmd, args} and receives answers and events through `window.__vvBridge`
// (resolve, resolveBytes, reject, emit). The shell adds only this script to every document: in the
// top-level frame of the page's own origin it sends clicks on links that should open outside (target
// _blank, or Ctrl or Shift held) to the system's URL opener, as a call whose answer nobody waits for.

#include <string_view>

namespace app::shell {

inline constexpr std::string_view kBindingName = "__vvInvoke";

inline constexpr std::string_view kLinkClickScript = R"JS((() => {
  if (window !== window.top || location.origin !== 'http://app.localhost') return;
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, location.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (typeof window.__vvInvoke !== 'function') return;
    event.preventDefault();
    window.__vvInvoke(JSON.stringify({ id: -1, cmd: 'plugin:opener|open_url', args: { url: url.href } }));
  });
})();)JS";

}  // namespace app::shell
