/*
 * Gives a test an empty folder before its body runs and deletes it with its contents afterwards.
 * The write helpers put a built archive or plain bytes there and return the path, ready for
 * opening.
 */
#pragma once
// A scratch folder per test for archives written by the ZIP builder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/zip_builder.hpp"

namespace pubcore::zip {

class ZipTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "zip" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    // Parameterized tests have '/' in their names, which would otherwise make nested folders.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::path(testing::TempDir()) / name;
    // Clears what a stopped run with the same process id may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const test_support::ZipBuilder& builder, const std::string& name = "a.zip") {
    const auto path = dir_ / name;
    builder.write(path);
    return path;
  }
  std::filesystem::path write_bytes(const std::string& bytes, const std::string& name = "a.bin") {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;

};

inline std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace pubcore::zip
