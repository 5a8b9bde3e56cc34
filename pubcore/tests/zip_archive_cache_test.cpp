// A package's directory kept between reads: it serves while the file is the one it was read from, and
// any change to the file (a replacement, a rewrite in place, a truncation) has it read afresh.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/file_changes.hpp"
#include "zip/archive_cache.hpp"
#include "zip_test_dir.hpp"

namespace pubcore::zip {
namespace {

using test_support::Method;
using test_support::ZipBuilder;

// Two packages of the same size whose directories differ: the entry's name and content.
std::string package(std::string_view name, std::string_view content) {
  ZipBuilder b;
  b.add(std::string(name), content, Method::Stored);
  return b.str();
}
const std::string kBefore = package("before.txt", "first");
const std::string kAfter = package("after!.txt", "later");

using ArchiveCacheTest = ZipTest;

TEST_F(ArchiveCacheTest, AnUnchangedFileKeepsItsDirectory) {
  ASSERT_EQ(kBefore.size(), kAfter.size());
  const auto path = write_bytes(kBefore);
  const ArchiveCache cache;
  auto first = cache.open(path);
  ASSERT_TRUE(first) << first.error();
  auto second = cache.open(path);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->directory(), first->directory());
  EXPECT_EQ(as_string(*second->read("before.txt")), "first");

  // A directory kept from an archive opened elsewhere (the load's) serves the same way.
  const ArchiveCache seeded;
  seeded.keep(*first);
  EXPECT_EQ(seeded.open(path)->directory(), first->directory());
}

TEST_F(ArchiveCacheTest, AChangedFileIsReadAfresh) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    bool old_file_stays;  // the bytes an archive opened before reads are still there
  };
  const Case cases[] = {
      {"replaced by a rename",
       [&](const std::filesystem::path& path) { test_support::replace_by_rename(path, kAfter); },
       true},
      {"rewritten in place, same size",
       [&](const std::filesystem::path& path) { test_support::rewrite_in_place(path, kAfter); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_bytes(kBefore);
    const ArchiveCache cache;
    auto before = cache.open(path);
    ASSERT_TRUE(before) << before.error();
    c.change(path);
    auto after = cache.open(path);
    ASSERT_TRUE(after) << after.error();
    EXPECT_NE(after->directory(), before->directory());
    EXPECT_EQ(after->read("before.txt").error(), "entry 'before.txt' not found");
    EXPECT_EQ(as_string(*after->read("after!.txt")), "later");
    if (c.old_file_stays) {
      // An archive opened before (a load in progress) goes on reading the file it opened.
      EXPECT_EQ(as_string(*before->read("before.txt")), "first");
    }
  }
}

TEST_F(ArchiveCacheTest, ATruncatedOrMissingFileFailsAndIsReadAgainOnceRepaired) {
  const auto path = write_bytes(kBefore);
  const ArchiveCache cache;
  ASSERT_TRUE(cache.open(path));

  std::filesystem::resize_file(path, kBefore.size() / 2);
  auto truncated = cache.open(path);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error(), "invalid ZIP archive: no end of central directory record");

  std::filesystem::remove(path);
  auto missing = cache.open(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  write_bytes(kAfter);
  auto repaired = cache.open(path);
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(as_string(*repaired->read("after!.txt")), "later");
}

}  // namespace
}  // namespace pubcore::zip
