/*
 * Runs posted callbacks one by one on the thread that calls run. Posting threads put work in a
 * ready queue or a time-ordered queue under the mutex and wake the loop, which picks one task,
 * releases the lock and runs it. Once quit has set an exit code, the loop returns it before taking
 * another task, and later posts are dropped.
 */
#include "shell/platform/main_loop.hpp"

#include <exception>

#include "lib/base/log.hpp"

namespace app::shell::platform {

void MainLoop::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ready_.push(std::move(task));
  }
  cv_.notify_one();
}

void MainLoop::post_after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    timed_.push(Timed{std::chrono::steady_clock::now() + delay, order_++, std::move(task)});
  }
  cv_.notify_one();
}

bool MainLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // The first code stands: quit(1) followed by quit(0) ends with 1, though both return true if
    // the loop has not ended yet.
    if (!exit_code_) exit_code_ = code;
  }
  cv_.notify_one();
  return true;
}

bool MainLoop::running_on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

int MainLoop::run() {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  for (;;) {
    // Declared outside the locked block, so the task runs with the mutex free and can itself post
    // or quit.
    Task task;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (exit_code_) {
          ended_ = true;
          return *exit_code_;
        }
        auto now = std::chrono::steady_clock::now();
        // Due timers go before ready tasks; timers with equal times run in the order they were
        // posted.
        if (!timed_.empty() && timed_.top().at <= now) {
          // top() gives const access only. Moving the task out leaves the time and order that pop
          // compares untouched.
          task = std::move(const_cast<Timed&>(timed_.top()).task);
          timed_.pop();
          break;
        }
        if (!ready_.empty()) {
          task = std::move(ready_.front());
          ready_.pop();
          break;
        }
        if (timed_.empty()) cv_.wait(lock);
        else cv_.wait_until(lock, timed_.top().at);
      }
    }
    // An escaped error is a programming error; the loop goes on so the window stays usable.
    try {
      task();
    } catch (const std::exception& e) {
      lib::log_error(std::string("main loop: ") + e.what());
    }
  }
}

}  // namespace app::shell::platform
