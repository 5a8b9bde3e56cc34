/*
 * Runs jobs on two thread pools of the same kind: workers_ starts with its full number of threads,
 * while blocking_ starts empty and adds threads as work arrives. Both spawn calls number a job
 * from one shared counter and push it; a pool thread takes it in loop and hands it to run. A job
 * that throws or is never started reports through its failed callback; one that finishes normally
 * reports nothing.
 */
#include "shell/platform/async_runtime.hpp"

#include <exception>

namespace app::shell::platform {

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking)
    : workers_(workers, workers), blocking_(0, max_blocking) {}

TaskRuntime::~TaskRuntime() = default;

void TaskRuntime::spawn(std::function<void()> task, std::function<void(std::string)> failed) {
  workers_.push(Job{next_id_++, std::move(task), std::move(failed)});
}

void TaskRuntime::spawn_blocking(std::function<void()> work, std::function<void(std::string)> failed) {
  blocking_.push(Job{next_id_++, std::move(work), std::move(failed)});
}

void TaskRuntime::run(Job& job) {
  std::optional<std::string> failure;
  try {
    job.work();
  } catch (const std::exception& e) {
    failure = lib::task_panic_text(job.id, std::string(e.what()));
  } catch (...) {
    failure = lib::task_panic_text(job.id, std::nullopt);
  }
  // The callback runs on the pool thread and outside the try block, so it must not throw: an
  // exception leaving a thread ends the process.
  if (failure && job.failed) job.failed(*failure);
}

TaskRuntime::Pool::Pool(std::size_t min_threads, std::size_t max_threads) : max_threads_(max_threads) {
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { loop(); });
}

TaskRuntime::Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
  // Work never started is cancelled.
  for (auto& job : jobs_)
    if (job.failed) job.failed(lib::task_cancelled_text(job.id));
}

void TaskRuntime::Pool::push(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // Unlocked first, so the callback can spawn again without deadlocking on mutex_.
    lock.unlock();
    if (job.failed) job.failed(lib::task_cancelled_text(job.id));
    return;
  }
  jobs_.push_back(std::move(job));
  // A pool for blocking work grows while every thread is busy, up to its cap.
  if (idle_ == 0 && threads_.size() < max_threads_) threads_.emplace_back([this] { loop(); });
  lock.unlock();
  cv_.notify_one();
}

void TaskRuntime::Pool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Stopping wins over queued jobs; the destructor cancels what is left once the threads are
    // joined.
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    run(job);
    lock.lock();
  }
}

}  // namespace app::shell::platform
