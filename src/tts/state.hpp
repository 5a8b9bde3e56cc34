#pragma once
// The two managed states of read-aloud. `TtsCache` holds the one loaded engine with its voice folder
// name; `InstallLocks` holds the folder names of voices whose installation runs. Never hold both.

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "supertonic/engine.hpp"

namespace app::tts {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind one mutex. A holder that leaves by an exception may have left the value half-changed,
// so it poisons the lock and later takers get a failure text instead.
template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  std::expected<Guard, std::string> lock() {
    Guard guard(*this);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLock));
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

struct CachedEngine {
  std::string dir;
  std::unique_ptr<supertonic::SupertonicEngine> engine;
};

class TtsCache : public PoisonableLock<std::optional<CachedEngine>> {};

class InstallLocks : public PoisonableLock<std::set<std::string, std::less<>>> {};

}  // namespace app::tts
