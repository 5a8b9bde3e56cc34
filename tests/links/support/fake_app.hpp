/*
 * Lets a test see what code does through its application handle without a real window: events
 * collect in a list, focus requests in a counter, and both data folders lie under one root that
 * lives as long as the object.
 */
#pragma once
// An application handle over a temporary folder that records the events sent to the page.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"

namespace vv_test {

class FakeApp : public app::lib::AppHandle {
 public:
  explicit FakeApp(std::vector<std::string> args = {"/usr/bin/vortaviewer"}) : args_(std::move(args)) {
    // The random part separates several handles made by one process, which share its id.
    root_ = std::filesystem::temp_directory_path() /
            ("vv-links-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    // Only the root is created; local and roaming do not exist until something makes them.
    std::filesystem::create_directories(root_);
  }
  ~FakeApp() override {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the process.
    std::filesystem::remove_all(root_, ignored);
  }

  std::expected<std::filesystem::path, std::string> local_data_dir() const override { return root_ / "local"; }
  std::expected<std::filesystem::path, std::string> roaming_data_dir() const override { return root_ / "roaming"; }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<std::string> args() const override { return args_; }
  void focus_main_window() override { ++focus_requests; }
  void request_exit(int) override {}
  app::lib::ManagedStates& states() override { return states_; }

  // Returns a copy made under the lock, so a test can walk it while other threads still emit.
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::filesystem::path books() const { return root_ / "local" / "books"; }

  std::atomic<int> focus_requests{0};

 private:
  std::filesystem::path root_;
  std::vector<std::string> args_;
  app::lib::ManagedStates states_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace vv_test
