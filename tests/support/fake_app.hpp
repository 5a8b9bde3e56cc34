#pragma once
// An application handle over temporary folders for tests: records events, focus and exit requests, and
// owns the managed states (the open-book slot and picked paths are there from the start).

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "lib/library/current_book.hpp"

namespace test_support {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of the entries directly in `folder`, sorted (none when it cannot be read).
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder);

struct Event {
  std::string name;
  nlohmann::json payload;
};

class FakeApp : public app::lib::AppHandle {
 public:
  // local data = root/local, roaming data = root/roaming (neither created here).
  explicit FakeApp(std::filesystem::path root, std::vector<std::string> args = {"vortaviewer"});
  // Waits for an exit request in progress on another thread to let go of the handle.
  ~FakeApp() override;

  std::expected<std::filesystem::path, std::string> local_data_dir() const override;
  std::expected<std::filesystem::path, std::string> roaming_data_dir() const override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  std::vector<std::string> args() const override { return args_; }
  void focus_main_window() override { ++focus_requests; }
  void request_exit(int code) override;
  app::lib::ManagedStates& states() override { return states_; }

  app::lib::CurrentBook& current() { return states_.get<app::lib::CurrentBook>(); }
  app::lib::PickedPaths& picked() { return states_.get<app::lib::PickedPaths>(); }
  std::filesystem::path books() const { return local_ / "books"; }
  std::vector<Event> events() const;
  void clear_events();
  // Waits up to `timeout` for an exit request; its code when one came.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

  std::optional<std::string> local_failure;    // when set, local_data_dir fails with it
  std::optional<std::string> roaming_failure;  // when set, roaming_data_dir fails with it
  std::atomic<int> focus_requests{0};

 private:
  std::filesystem::path local_;
  std::filesystem::path roaming_;
  std::vector<std::string> args_;
  app::lib::ManagedStates states_;
  mutable std::mutex mutex_;
  std::condition_variable exited_;
  std::vector<Event> events_;
  std::optional<int> exit_code_;
};

}  // namespace test_support
