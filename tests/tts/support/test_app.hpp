#pragma once
// The application handle of the read-aloud tests, and the tiny voice the fixture generator builds.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_app.hpp"

namespace tts_test {

using TempDir = test_support::TempDir;

// The shared test handle over its own temporary folder, with the read-aloud states in place.
struct OwnRoot {
  test_support::TempDir root;
};

class TestApp : private OwnRoot, public test_support::FakeApp {
 public:
  TestApp();
  std::filesystem::path voices() const { return root.path() / "roaming" / "voices"; }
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
