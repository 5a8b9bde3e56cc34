/*
 * Checks that the startup token is one value per process and forms the base address, and that a
 * book's key is a shortened digest of its path text, size and modification second. The key tests
 * write a real file, set its times with utimensat and compare keys before and after; the content
 * itself plays no part in the key.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <algorithm>

#include "lib/sha256.hpp"
#include "lib/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
using test_support::TempDir;

namespace {

bool lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

TEST(StartupToken, OneLowercaseHexTokenPerProcess) {
  // Asks from a second thread at about the same time, so both threads must end up with the same
  // token.
  auto other = std::async(std::launch::async, [] { return startup_token(); });
  const std::string token = startup_token();
  EXPECT_TRUE(lower_hex(token, 32)) << token;
  EXPECT_EQ(other.get(), token);
  EXPECT_EQ(reader_base_url(), "http://epub.localhost/" + token + "/");
  // 22 characters up to the first slash after the host, 32 for the token and 1 for the final
  // slash.
  EXPECT_EQ(reader_base_url().size(), 55u);
}

TEST(StartupToken, FreshTokensDiffer) {
  // Same time source, same process and thread: only the random bytes keep them apart.
  EXPECT_NE(make_startup_token(), make_startup_token());
}

TEST(BookKey, NamesPathSizeAndSecond) {
  TempDir dir;
  const auto path = dir.path() / "b.epub";
  test_support::write_file(path, "12345");
  auto book = test_support::zip_book(path);

  const auto key = book_key(book);
  EXPECT_TRUE(lower_hex(key, 16)) << key;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(key, sha256_hex(path.native() + "|5|" + std::to_string(st.st_mtim.tv_sec)).substr(0, 16));

  // Rewritten within the same second with the same length: same key.
  test_support::write_file(path, "54321");
  // UTIME_OMIT leaves the access time alone; only the modification time is put back after the
  // rewrite.
  const timespec same[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
  EXPECT_EQ(book_key(book), key);

  // Another second, or another path text for the same file: another key.
  const timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(book_key(book), key);
  // The extra dot names the same file, but the key uses the path as written, without normalizing
  // it.
  auto other_text = test_support::zip_book(dir.path() / "." / "b.epub");
  EXPECT_NE(book_key(other_text), book_key(book));

  auto missing = test_support::zip_book(dir.path() / "gone.epub");
  // A file that cannot be found counts as size 0 and second 0, and still gets a key.
  EXPECT_EQ(book_key(missing), sha256_hex((dir.path() / "gone.epub").native() + "|0|0").substr(0, 16));
}
