/*
 * Holds a context number, its key and a handed flag, changed together under one mutex. A load sets
 * them, hand_out raises the flag, and only then can accept and current give the key, until the
 * next load or the context's end.
 */
#include "shell/webview/page_key.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "lib/base/log.hpp"

namespace app::shell::webview {

std::string random_key() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void PageKey::page_loaded(std::int64_t context) {
  std::string key = random_key();
  // Without a key nothing is accepted: refusing every command beats accepting unkeyed ones.
  if (key.empty()) lib::log_error("web view: no random key for the page; its commands are refused");
  std::lock_guard lock(mutex_);
  context_ = key.empty() ? -1 : context;
  key_ = std::move(key);
  handed_ = false;
}

void PageKey::page_gone(std::int64_t context) {
  std::lock_guard lock(mutex_);
  // A late notice for an older context must not end the new load: after page_loaded(5),
  // page_gone(3) changes nothing.
  if (context != -1 && context != context_) return;
  context_ = -1;
  key_.clear();
  handed_ = false;
}

std::optional<std::string> PageKey::hand_out(std::int64_t context) {
  std::lock_guard lock(mutex_);
  // The sign test is needed because context_ is -1 while there is no page, and -1 would match it.
  if (context < 0 || context != context_ || handed_) return std::nullopt;
  handed_ = true;
  return key_;
}

std::optional<std::string> PageKey::accept(std::int64_t context, std::string_view sent) const {
  std::lock_guard lock(mutex_);
  if (context < 0 || context != context_ || !handed_ || sent.size() != key_.size()) return std::nullopt;
  // Equal sizes, checked above, keep this read inside both strings; its time does not depend on
  // where they differ.
  if (CRYPTO_memcmp(sent.data(), key_.data(), key_.size()) != 0) return std::nullopt;
  return key_;
}

std::optional<std::pair<std::int64_t, std::string>> PageKey::current() const {
  std::lock_guard lock(mutex_);
  if (context_ < 0 || !handed_) return std::nullopt;
  return std::pair{context_, key_};
}

}  // namespace app::shell::webview
