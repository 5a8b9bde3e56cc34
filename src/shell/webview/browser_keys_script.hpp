#pragma once
// The window is a reader, not a browser. This script, added to every document of the window (the page,
// book frames, pages reached through page links), cancels the browser's own handling of the keys and
// gestures that zoom the whole window, reload it, move through its history, or open the browser's find
// bar, print and save dialogs, history, bookmarks and other pages of its own: the reader has its own font
// size, zoom and search, and a reload or a step back would throw away the open book. The page's own
// listeners still receive these events (the reader's zoom keys among them); only the browser's default
// action is cancelled. The keys the browser acts on before any page sees them are taken on its window
// instead (x11_window_guard.hpp). Stepping through the history from script does nothing either: the
// window's page is the only entry it keeps.

#include <string_view>

namespace app::shell::webview {

inline constexpr std::string_view kBrowserKeysScript = R"JS((() => {
  const zoomCodes = ['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0'];
  const zoomKeys = ['=', '+', '-', '_', '0'];
  const browserKeys = ['F3', 'F5', 'F7', 'BrowserRefresh', 'BrowserBack', 'BrowserForward', 'BrowserHome',
    'BrowserSearch', 'BrowserFavorites'];
  // With Ctrl (and Shift where given): find (F, G), print (P), save (S), open a file (O), history (H),
  // bookmarks (Shift+O), page source (U), search (E), window close (W), reload (R), and the browser's
  // profile menu (Shift+M).
  const ctrlCodes = ['KeyF', 'KeyG', 'KeyP', 'KeyS', 'KeyO', 'KeyH', 'KeyU', 'KeyE', 'KeyW', 'KeyR', 'KeyM',
    'PageUp', 'PageDown'];
  const isBrowserKey = (e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && (zoomCodes.includes(e.code) || zoomKeys.includes(e.key))) return true;
    if (ctrl && !e.altKey && ctrlCodes.includes(e.code)) return true;
    // History steps and the address box.
    if (e.altKey && !ctrl && (['ArrowLeft', 'ArrowRight', 'Home'].includes(e.key) || e.code === 'KeyD')) return true;
    if (e.altKey && e.shiftKey && e.code === 'KeyI') return true;  // the browser's feedback form
    if (e.shiftKey && e.key === 'Escape' && !ctrl && !e.altKey) return true;  // its task manager
    return browserKeys.includes(e.key);
  };
  addEventListener('keydown', (e) => { if (isBrowserKey(e)) e.preventDefault(); }, true);
  addEventListener('wheel', (e) => { if (e.ctrlKey) e.preventDefault(); }, { capture: true, passive: false });
  // The mouse's back and forward buttons.
  addEventListener('mouseup', (e) => { if (e.button === 3 || e.button === 4) e.preventDefault(); }, true);
  const stay = () => {};
  for (const name of ['back', 'forward', 'go']) {
    try { Object.defineProperty(History.prototype, name, { value: stay, configurable: false, writable: false }); } catch {}
  }
})();)JS";

}  // namespace app::shell::webview
