#pragma once
// The window is a reader, not a browser. This script, added to every document of the window (the page,
// book frames, pages reached through page links), cancels the browser's own handling of the keys and
// gestures that zoom the whole window, reload it or move through its history: the reader has its own
// font size and zoom, and a reload or a step back would throw away the open book. The page's own
// listeners still receive these events (the reader's zoom keys among them); only the browser's default
// action is cancelled.

#include <string_view>

namespace app::shell {

inline constexpr std::string_view kBrowserKeysScript = R"JS((() => {
  const zoomCodes = ['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0'];
  const zoomKeys = ['=', '+', '-', '_', '0'];
  const browserKeys = ['F5', 'BrowserRefresh', 'BrowserBack', 'BrowserForward', 'BrowserHome'];
  const isBrowserKey = (e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && (zoomCodes.includes(e.code) || zoomKeys.includes(e.key))) return true;
    if (ctrl && (e.code === 'KeyR' || e.key === 'r' || e.key === 'R')) return true;
    if (e.altKey && ['ArrowLeft', 'ArrowRight', 'Home'].includes(e.key)) return true;
    return browserKeys.includes(e.key);
  };
  addEventListener('keydown', (e) => { if (isBrowserKey(e)) e.preventDefault(); }, true);
  addEventListener('wheel', (e) => { if (e.ctrlKey) e.preventDefault(); }, { capture: true, passive: false });
  // The mouse's back and forward buttons.
  addEventListener('mouseup', (e) => { if (e.button === 3 || e.button === 4) e.preventDefault(); }, true);
})();)JS";

}  // namespace app::shell
