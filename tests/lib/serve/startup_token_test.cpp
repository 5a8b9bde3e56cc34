#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <algorithm>

#include "lib/base/sha256.hpp"
#include "lib/library/current_book.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
using test_support::TempDir;

namespace {

bool lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The key the content rule gives: path text, size and the digest of the bytes read.
std::string expected_key(const std::filesystem::path& path, std::size_t size, const std::string& bytes) {
  return sha256_hex(path.native() + "|" + std::to_string(size) + "|" + sha256_hex(bytes)).substr(0, 16);
}

void set_mtime(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(StartupToken, OneLowercaseHexTokenPerProcess) {
  auto other = std::async(std::launch::async, [] { return startup_token(); });
  const std::string token = startup_token();
  EXPECT_TRUE(lower_hex(token, 32)) << token;
  EXPECT_EQ(other.get(), token);
  EXPECT_EQ(reader_base_url(), "http://epub.localhost/" + token + "/");
  EXPECT_EQ(reader_base_url().size(), 55u);
}

TEST(StartupToken, FreshTokensDiffer) {
  // Same time source, same process and thread: only the random bytes keep them apart.
  EXPECT_NE(make_startup_token(), make_startup_token());
}

TEST(BookKey, NamesPathSizeAndContent) {
  TempDir dir;
  const auto path = dir.path() / "b.epub";
  const std::string big_head(64 * 1024, 'h');
  const std::string big_middle(10, 'm');
  const std::string big_tail(64 * 1024, 't');
  struct Case {
    const char* name;
    std::string content;
    std::string hashed;  // the bytes the key covers
  };
  const Case cases[] = {
      {"a small file is read whole", "12345", "12345"},
      {"a file of exactly 128 KiB is read whole", big_head + big_tail, big_head + big_tail},
      {"a larger file: its first and last 64 KiB", big_head + big_middle + big_tail, big_head + big_tail},
      {"an empty file", "", ""},
  };
  for (const auto& c : cases) {
    test_support::write_file(path, c.content);
    const auto key = book_key(path);
    EXPECT_TRUE(lower_hex(key, 16)) << c.name << ": " << key;
    EXPECT_EQ(key, expected_key(path, c.content.size(), c.hashed)) << c.name;
  }
}

TEST(BookKey, KeepsThroughATouchAndChangesWithTheContent) {
  TempDir dir;
  const auto path = dir.path() / "b.epub";
  test_support::write_file(path, "12345");
  const auto key = book_key(path);

  // Opening from the library sets the modification time: the key stays.
  set_mtime(path, 1'000'000'000);
  EXPECT_EQ(book_key(path), key);
  set_mtime(path, 2'000'000'000);
  EXPECT_EQ(book_key(path), key);

  // Same length, other bytes; another length; another path text for the same file.
  test_support::write_file(path, "54321");
  EXPECT_NE(book_key(path), key);
  test_support::write_file(path, "123456");
  EXPECT_NE(book_key(path), key);
  test_support::write_file(path, "12345");
  EXPECT_EQ(book_key(path), key);
  EXPECT_NE(book_key(dir.path() / "." / "b.epub"), key);

  const auto missing = dir.path() / "gone.epub";
  EXPECT_EQ(book_key(missing), expected_key(missing, 0, ""));
}

TEST(BookKey, TheOpenBookSlotReadsItWhenABookIsPut) {
  TempDir dir;
  const auto path = dir.path() / "b.epub";
  test_support::write_file(path, "12345");
  CurrentBook current;
  current.with_book_and_key([](auto& book, const std::string& key) {
    EXPECT_FALSE(book);
    EXPECT_EQ(key, "");
  });
  current.replace(test_support::zip_book(path));
  const auto key = book_key(path);
  current.with_book_and_key([&](auto&, const std::string& held) { EXPECT_EQ(held, key); });
  // The file changing while it is open does not change the key of this opening.
  test_support::write_file(path, "changed");
  current.with_book_and_key([&](auto&, const std::string& held) { EXPECT_EQ(held, key); });
}
