#pragma once
// The signals that ask a program to end (SIGTERM from a session or a service manager, SIGINT from a
// terminal, SIGHUP when the terminal goes). Left to their default, they end this process at once and its
// browser lives on without it, still holding the web view profile; caught, they end the event loop so the
// program closes its browser and ends as usual.

#include <functional>
#include <thread>

namespace app::shell::platform {

class EndSignals {
 public:
  // `on_signal` runs on a thread of its own with the signal's number, once per signal received.
  explicit EndSignals(std::function<void(int)> on_signal);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::function<void(int)> on_signal_;
  std::thread watcher_;
};

}  // namespace app::shell::platform
