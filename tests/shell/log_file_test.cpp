// The log's line format and its size-based rotation, with a clock the test moves.

#include "shell/platform/log_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

namespace app::shell::platform {
namespace {

namespace fs = std::filesystem;

// Checks RotatingLog's line format, its level cut-off and the way files are named, kept and
// deleted on rotation. The fixture gives each test a folder of its own, a limit of 100 bytes and a
// clock that the test sets with at. TZ is set to UTC before a log is made, so the stamps in lines
// and file names do not depend on the machine.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The process id and test name keep parallel runs apart.
    folder = fs::temp_directory_path() / ("vv-log-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    settings.folder = folder;
    settings.to_stdout = false;
    settings.size_limit = 100;
    // Reads the fixture's now on each call, so at also moves time for a log that is already open.
    settings.clock = [this] { return now; };
  }
  void TearDown() override { fs::remove_all(folder); }

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  // Gives an empty string for a missing file as well as for an empty one.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void at(int hour, int minute, int second) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so the date is 31 January 2026; timegm reads it
    // as UTC.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    now = std::chrono::system_clock::from_time_t(timegm(&t));
  }

  fs::path folder;
  LogSettings settings;
  std::chrono::system_clock::time_point now;
};

TEST_F(LogFileTest, LineFormat) {
  at(9, 5, 7);
  RotatingLog log(settings);
  EXPECT_EQ(log.format(lib::LogLevel::Info, "app_lib", "열림"), "[2026-01-31][09:05:07][INFO][app_lib] 열림");
  EXPECT_EQ(log.format(lib::LogLevel::Warn, "webview", "w"), "[2026-01-31][09:05:07][WARN][webview] w");
  EXPECT_EQ(log.format(lib::LogLevel::Error, "x", ""), "[2026-01-31][09:05:07][ERROR][x] ");
}

TEST_F(LogFileTest, RotatesBeforeAWriteWouldPassTheLimitAndKeepsFive) {
  at(10, 0, 0);
  RotatingLog log(settings);
  log.open();
  log.write(lib::LogLevel::Debug, "app_lib", "below info is not written");
  EXPECT_EQ(read(log.file()), "");
  std::string message(40, 'a');  // each line is 38 + 40 + 1 = 79 bytes
  log.write(lib::LogLevel::Info, "app_lib", message);
  EXPECT_EQ(names(), (std::set<std::string>{"vortaviewer.log"})) << "a first line goes into an empty file";
  // Two lines would take 158 bytes, over the limit of 100, so each of these seven writes rotates
  // first. The stamps run from 10-00-01 to 10-00-07; the last five stay beside the current file,
  // which makes six.
  for (int i = 1; i <= 7; ++i) {
    at(10, 0, i);
    log.write(lib::LogLevel::Info, "app_lib", message);
  }
  auto files = names();
  EXPECT_EQ(files.size(), 6u);
  EXPECT_TRUE(files.contains("vortaviewer.log"));
  EXPECT_TRUE(files.contains("vortaviewer_2026-01-31_10-00-07.log"));
  EXPECT_FALSE(files.contains("vortaviewer_2026-01-31_10-00-01.log")) << "the oldest are deleted first";
  EXPECT_EQ(read(log.file()).size(), 79u);
}

TEST_F(LogFileTest, SameSecondRotationKeepsTheEarlierFileAsBak) {
  at(11, 0, 0);
  RotatingLog log(settings);
  log.open();
  std::string message(40, 'b');
  // The first line fills the empty file and the second moves it to the 11-00-00 name. The third
  // needs that name again within the same second, so the earlier file becomes the .bak.
  for (int i = 0; i < 3; ++i) log.write(lib::LogLevel::Info, "app_lib", message);
  auto files = names();
  EXPECT_TRUE(files.contains("vortaviewer_2026-01-31_11-00-00.log"));
  EXPECT_TRUE(files.contains("vortaviewer_2026-01-31_11-00-00.log.bak"));
}

TEST_F(LogFileTest, AtStartALargeFileIsMovedAsideAndOldOnesCut) {
  at(12, 0, 0);
  { std::ofstream(folder / "vortaviewer.log") << std::string(100, 'x'); }
  for (int i = 1; i <= 7; ++i) std::ofstream(folder / ("vortaviewer_2026-01-0" + std::to_string(i) + "_00-00-00.log")) << "old";
  RotatingLog log(settings);
  // The file of exactly 100 bytes already counts as full and is moved aside, which makes eight old
  // files with the seven above. The newest five stay, 04 to 07 and the one just moved, next to a
  // fresh empty log.
  log.open();
  auto files = names();
  EXPECT_EQ(files.size(), 6u);
  EXPECT_TRUE(files.contains("vortaviewer_2026-01-31_12-00-00.log"));
  EXPECT_FALSE(files.contains("vortaviewer_2026-01-03_00-00-00.log"));
  EXPECT_TRUE(files.contains("vortaviewer_2026-01-04_00-00-00.log"));
  EXPECT_EQ(read(log.file()), "");
}

}  // namespace
}  // namespace app::shell::platform
