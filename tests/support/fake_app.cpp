/*
 * Gives tests an application handle whose effects can be inspected: folder paths come from fields,
 * while events and the exit code are recorded under one mutex for the test to read back. An exit
 * request wakes a test that is waiting for it, and it is also found when it came before the wait
 * began. The temporary folder is a separate helper that makes a uniquely named folder and clears
 * it away again.
 */
#include "fake_app.hpp"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it holds
  // the real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "vv-test-XXXXXX").native();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(folder, ignored)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests take rights away to provoke failures; give them back so the folder can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A folder gets its rights back when it is visited, before the increment opens it. Links are
    // passed over because permissions would change what they point to.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, ec);
  fs::remove_all(path_, ec);
}

FakeApp::FakeApp(fs::path root, std::vector<std::string> args)
    : local_(root / "local"), roaming_(root / "roaming"), args_(std::move(args)) {
  states_.manage<app::lib::CurrentBook>();
  states_.manage<app::lib::PickedPaths>();
}

FakeApp::~FakeApp() { std::lock_guard lock(mutex_); }

std::expected<fs::path, std::string> FakeApp::local_data_dir() const {
  if (local_failure) return std::unexpected(*local_failure);
  return local_;
}

std::expected<fs::path, std::string> FakeApp::roaming_data_dir() const {
  if (roaming_failure) return std::unexpected(*roaming_failure);
  return roaming_;
}

void FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void FakeApp::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  exited_.notify_all();
}

std::vector<Event> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeApp::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::optional<int> FakeApp::wait_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate lets a request that came earlier return at once; after a timeout the code is
  // still empty.
  exited_.wait_for(lock, timeout, [&] { return exit_code_.has_value(); });
  return exit_code_;
}

}  // namespace test_support
