#pragma once
// An application handle over a temporary folder that records the events sent to the page, and the
// tiny voice the fixture generator builds.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"

namespace tts_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestApp : public app::lib::AppHandle {
 public:
  TestApp();
  std::expected<std::filesystem::path, std::string> local_data_dir() const override { return root_.path() / "local"; }
  std::expected<std::filesystem::path, std::string> roaming_data_dir() const override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  std::vector<std::string> args() const override { return {"vortaviewer"}; }
  void request_exit(int) override {}
  app::lib::ManagedStates& states() override { return states_; }

  std::filesystem::path voices() const { return root_.path() / "roaming" / "voices"; }
  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  void clear_events();
  bool roaming_unknown = false;

 private:
  TempDir root_;
  app::lib::ManagedStates states_;
  mutable std::mutex events_mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// The generated tiny voice: voice/ holds the seven files, variants/ the broken and odd ones.
std::filesystem::path fixture_dir();
std::filesystem::path fixture_voice();
std::filesystem::path fixture_variant(const std::string& name);

// Copies the tiny voice into `folder` (created).
void copy_fixture_voice(const std::filesystem::path& folder);

void write_file(const std::filesystem::path& path, std::string_view bytes);

// Keeps the runtime's info lines out of test output.
void quiet_logs();
std::string read_file(const std::filesystem::path& path);

}  // namespace tts_test
