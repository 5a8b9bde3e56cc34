#pragma once
// The async runtime: a small fixed pool of workers for command tasks and a pool of threads for blocking
// work. Every task gets a number; a task that throws is reported with the runtime's failure text.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/commands/async_runtime.hpp"

namespace app::shell::platform {

class TaskRuntime : public lib::AsyncRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 4, std::size_t max_blocking = 64);
  ~TaskRuntime() override;

  void spawn(std::function<void()> task, std::function<void(std::string)> failed) override;
  void spawn_blocking(std::function<void()> work, std::function<void(std::string)> failed) override;

 private:
  struct Job {
    std::uint64_t id;
    std::function<void()> work;
    std::function<void(std::string)> failed;
  };
  class Pool {
   public:
    Pool(std::size_t min_threads, std::size_t max_threads);
    ~Pool();
    void push(Job job);

   private:
    void loop();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    bool stopping_ = false;
  };
  static void run(Job& job);

  std::atomic<std::uint64_t> next_id_{1};
  Pool workers_;
  Pool blocking_;
};

}  // namespace app::shell::platform
