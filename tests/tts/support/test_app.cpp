#include "support/test_app.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

#include "lib/base/log.hpp"
#include "tts/state.hpp"

namespace tts_test {
namespace fs = std::filesystem;

void quiet_logs() {
  // The runtime logs every session's optimisation passes at info level; tests show warnings and errors.
  static const bool installed = [] {
    app::lib::set_log_sink([](app::lib::LogLevel level, std::string_view target, std::string_view message) {
      if (level <= app::lib::LogLevel::Warn)
        std::fprintf(stderr, "[%.*s] %.*s\n", int(target.size()), target.data(), int(message.size()), message.data());
    });
    return true;
  }();
  (void)installed;
}

TestApp::TestApp() : FakeApp(root.path()) {
  quiet_logs();
  states().manage<app::tts::TtsCache>();
  states().manage<app::tts::InstallLocks>();
}

fs::path fixture_dir() { return VV_TTS_FIXTURE_DIR; }
fs::path fixture_voice() { return fixture_dir() / "voice"; }
fs::path fixture_variant(const std::string& name) { return fixture_dir() / "variants" / name; }

void copy_fixture_voice(const fs::path& folder) {
  quiet_logs();
  fs::create_directories(folder);
  fs::copy(fixture_voice(), folder, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tts_test

// The runtime library keeps a few small allocations of its own until the process ends; they are not the
// program's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
