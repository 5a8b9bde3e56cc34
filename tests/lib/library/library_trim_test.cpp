// The library's size limit: the newest books stay up to the limit, and protected books whatever their age.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "lib/library/library_trim.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
using test_support::FakeApp;
using test_support::TempDir;
using test_support::files_in;
namespace fs = std::filesystem;

TEST(LibraryTrim, KeepsTheNewestUpToTheLimitAndTheProtectedBooks) {
  TempDir dir;
  FakeApp app(dir.path());
  const fs::path books = app.books();
  fs::create_directories(books);
  constexpr std::uint64_t kGiB = 1ull << 30;
  const auto now = fs::file_time_type::clock::now();
  // Sparse files: sizes count, no disk is used.
  auto make = [&](const char* name, int age_hours) {
    fs::path p = books / name;
    { std::ofstream(p).flush(); }
    fs::resize_file(p, kGiB);
    fs::last_write_time(p, now - std::chrono::hours(age_hours));
    std::ofstream(p.string() + ".meta.json") << "{}";
    return p;
  };
  make("new.epub", 1);
  make("mid.epub", 2);
  make("old.epub", 3);
  const fs::path oldest = make("oldest.epub", 4);
  std::vector<fs::path> keep{oldest};
  trim_library(books, 2 * kGiB, keep);
  EXPECT_EQ(files_in(books), (std::vector<fs::path>{"mid.epub", "mid.epub.meta.json", "new.epub",
                                                     "new.epub.meta.json", "oldest.epub", "oldest.epub.meta.json"}));
}
