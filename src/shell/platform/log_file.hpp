#pragma once
// The program's log: one file named after the product in the logs folder plus standard output, one line
// per record ("[2026-01-31][09:05:07][INFO][app_lib] text"), rotated by size.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/base/log.hpp"

namespace app::shell::platform {

struct LogSettings {
  std::filesystem::path folder;
  std::string name = "vortaviewer";       // file "<name>.log"
  std::uint64_t size_limit = 1'000'000;
  std::size_t keep = 5;                   // moved-aside files kept
  bool to_stdout = true;
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
};

class RotatingLog {
 public:
  explicit RotatingLog(LogSettings settings);
  ~RotatingLog();

  // Moves an over-large file aside and cuts the moved-aside files to the newest `keep`.
  void open();
  void write(lib::LogLevel level, std::string_view target, std::string_view message);
  // The line a record becomes, without the line feed.
  std::string format(lib::LogLevel level, std::string_view target, std::string_view message) const;

  std::filesystem::path file() const { return settings_.folder / (settings_.name + ".log"); }

 private:
  void rotate();
  void prune(std::size_t keep);
  std::string stamp(const char* format) const;

  LogSettings settings_;
  std::mutex mutex_;
  std::FILE* out_ = nullptr;
  std::uint64_t size_ = 0;
};

std::string_view level_text(lib::LogLevel level);

}  // namespace app::shell::platform
