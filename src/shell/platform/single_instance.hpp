#pragma once
// One running instance per user and application identifier: a lock file held for the whole run and a
// Unix socket beside it, in a folder only the user can enter. A second start sends its working folder and
// arguments (a 4-byte little-endian length, then JSON) and ends.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app::shell::platform {

inline constexpr std::size_t kHandOverLimit = 1024 * 1024;

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// "{"args":[...],"cwd":"..."}" framed with its length; nothing when the message is malformed.
std::string encode_hand_over(const HandOver& message);
std::optional<HandOver> decode_hand_over(std::string_view json_text);

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };
  explicit SingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~SingleInstance();

  // Becomes the running instance, or hands `message` to the one that runs (Secondary).
  std::expected<Role, std::string> acquire(const HandOver& message);
  // Accepts hand-overs on a thread of its own; each valid one is given to `on_message`.
  void listen(std::function<void(HandOver)> on_message);
  void stop();

 private:
  std::expected<void, std::string> send(const HandOver& message);
  void serve();

  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::function<void(HandOver)> on_message_;
  std::thread thread_;
};

}  // namespace app::shell::platform
