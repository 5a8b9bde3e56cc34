#pragma once
// Where asynchronous commands run: a small pool of workers and a pool for blocking work. Each task gets a
// number; `failed` receives the runtime's text when the task throws instead of returning.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace app::lib {

class AsyncRuntime {
 public:
  virtual ~AsyncRuntime() = default;
  virtual void spawn(std::function<void()> task, std::function<void(std::string)> failed) = 0;
  virtual void spawn_blocking(std::function<void()> work, std::function<void(std::string)> failed) = 0;
};

// The runtime's texts for work that ended abnormally.
std::string task_panic_text(std::uint64_t id, const std::optional<std::string>& message);
std::string task_cancelled_text(std::uint64_t id);

}  // namespace app::lib
