/*
 * Appends log records to one file and, if set, to standard output, moving the file aside when it
 * would grow past the size limit. open prepares the folder and the file; until it has run, write
 * reaches standard output only. open and write take the mutex, and rotate and prune rely on their
 * caller holding it. size_ tracks the file's length so that write need not ask the file system for
 * each record.
 */
#include "shell/platform/log_file.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

namespace app::shell::platform {

namespace fs = std::filesystem;

std::string_view level_text(lib::LogLevel level) {
  switch (level) {
    case lib::LogLevel::Error: return "ERROR";
    case lib::LogLevel::Warn: return "WARN";
    case lib::LogLevel::Info: return "INFO";
    case lib::LogLevel::Debug: return "DEBUG";
    case lib::LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

RotatingLog::RotatingLog(LogSettings settings) : settings_(std::move(settings)) {}

RotatingLog::~RotatingLog() {
  if (out_) std::fclose(out_);
}

std::string RotatingLog::stamp(const char* format) const {
  std::time_t t = std::chrono::system_clock::to_time_t(settings_.clock());
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

std::string RotatingLog::format(lib::LogLevel level, std::string_view target, std::string_view message) const {
  return stamp("[%Y-%m-%d][%H:%M:%S]") + "[" + std::string(level_text(level)) + "][" + std::string(target) + "] " +
         std::string(message);
}

void RotatingLog::open() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(settings_.folder, ec);
  // A missing file sets ec, so a first start skips the rotation.
  auto size = fs::file_size(file(), ec);
  if (!ec && size >= settings_.size_limit) rotate();
  prune(settings_.keep);
  // rotate may have opened a fresh file already.
  if (!out_) out_ = std::fopen(file().c_str(), "ab");
  // Text left by earlier runs counts towards the limit too.
  size_ = fs::file_size(file(), ec);
  if (ec) size_ = 0;
}

// Moved-aside files are "<name>_<date-time>.log"; sorting by that text sorts by time.
void RotatingLog::prune(std::size_t keep) {
  std::vector<fs::path> aside;
  std::error_code ec;
  std::string prefix = settings_.name + "_";
  for (const auto& entry : fs::directory_iterator(settings_.folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".log")) aside.push_back(entry.path());
  }
  std::ranges::sort(aside);
  // The oldest sort first: with 7 files and keep 5, indexes 0 and 1 are removed. Adding to i
  // avoids the unsigned wrap that aside.size() - keep would give with fewer files.
  for (std::size_t i = 0; i + keep < aside.size(); ++i) fs::remove(aside[i], ec);
}

void RotatingLog::rotate() {
  if (out_) {
    std::fclose(out_);
    out_ = nullptr;
  }
  // Makes room for the file about to be moved aside: with keep 5, four stay and the new one is the
  // fifth.
  prune(settings_.keep - 1);
  fs::path target = settings_.folder / (settings_.name + "_" + stamp("%Y-%m-%d_%H-%M-%S") + ".log");
  std::error_code ec;
  // Two rotations within one second get the same name; the earlier file steps aside so that the
  // rename does not replace it.
  if (fs::exists(target, ec)) fs::rename(target, target.string() + ".bak", ec);
  fs::rename(file(), target, ec);
  out_ = std::fopen(file().c_str(), "wb");
  size_ = 0;
}

void RotatingLog::write(lib::LogLevel level, std::string_view target, std::string_view message) {
  if (level > lib::LogLevel::Info) return;
  std::string line = format(level, target, message) + "\n";
  std::lock_guard lock(mutex_);
  if (settings_.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  // With a limit of 1,000,000, a file of 999,950 bytes and a line of 80 rotate first, as 1,000,030
  // is over. An empty file takes a line of any length, since rotating would gain nothing.
  if (size_ > 0 && size_ + line.size() > settings_.size_limit) rotate();
  if (!out_) return;
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  size_ += line.size();
}

}  // namespace app::shell::platform
