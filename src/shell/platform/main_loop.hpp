#pragma once
// The main thread's event loop: callbacks posted from any thread run one at a time, in order, on the
// thread that runs the loop; delayed callbacks run once their time has come.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

namespace app::shell::platform {

class MainLoop {
 public:
  using Task = std::function<void()>;

  void post(Task task);
  void post_after(std::chrono::milliseconds delay, Task task);
  // Ends the loop with `code` after the callback that is running; false when the loop has ended already.
  bool quit(int code);
  // Runs callbacks until quit; gives the exit code.
  int run();
  bool running_on_loop_thread() const;

 private:
  struct Timed {
    std::chrono::steady_clock::time_point at;
    std::uint64_t order;
    Task task;
    bool operator>(const Timed& other) const { return at != other.at ? at > other.at : order > other.order; }
  };
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::queue<Task> ready_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timed_;
  std::uint64_t order_ = 0;
  std::optional<int> exit_code_;
  bool ended_ = false;
  std::thread::id loop_thread_;
};

}  // namespace app::shell::platform
