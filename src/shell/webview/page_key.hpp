#pragma once
// The key of one page load. Book frames share the page's origin and may call the binding of any frame
// they reach, so the shell accepts a command only from the page's main frame and only with the key it
// made for that load and handed, once, to the page's bridge module (see viewer/BRIDGE.md).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app::shell::webview {

class PageKey {
 public:
  // The main frame's default context of the page's own origin was created: a new key for it.
  void page_loaded(std::int64_t context);
  // That context is gone (or every context is, with -1): nothing is accepted until the next load.
  void page_gone(std::int64_t context);

  // The key for the bridge's hello: given once per load, and only to the main frame's context.
  std::optional<std::string> hand_out(std::int64_t context);
  // The load's key when a call from `context` carries it; nothing when the call must be refused.
  std::optional<std::string> accept(std::int64_t context, std::string_view sent) const;
  // Where events go: the main frame's context and its key, once the page has its key.
  std::optional<std::pair<std::int64_t, std::string>> current() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t context_ = -1;
  std::string key_;
  bool handed_ = false;
};

// 32 random bytes from OpenSSL as 64 lower-case hexadecimal digits; empty when no randomness is to be had.
std::string random_key();

}  // namespace app::shell::webview
