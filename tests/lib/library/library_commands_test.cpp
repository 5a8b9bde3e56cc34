/*
 * Opens, removes and wipes library books through a fake app whose folders sit in a temporary
 * directory, then reads the results back from disk. Books are created in the folder that books_dir
 * returns, passed by file name to library_open or library_remove, and judged by the returned text,
 * the sidecar files, the modification times and the app's current-book slot. That slot links the
 * commands: a successful open fills it, and a removal is refused for the book it holds. The last
 * test wipes the app's data folders and waits for the exit that follows.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "lib/library/library_commands.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
namespace fs = std::filesystem;
using test_support::FakeApp;
using test_support::TempDir;

using test_support::kAesUri;

namespace {

// Sets the modification time to second 1,000,000,000, so a later touch shows up as a larger
// number. UTIME_OMIT leaves the access time as it was.
void set_old_time(const fs::path& path) {
  const timespec old[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// The zeroed struct makes a failed stat read as 0, which fails the greater-than checks below
// instead of passing them by chance.
std::int64_t mtime_seconds(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec;
}

}  // namespace

// dir_ must be declared before app_: members are built in declaration order, and the constructor
// hands dir_.path() to app_.
class LibraryCommands : public ::testing::Test {
 protected:
  LibraryCommands() : app_(dir_.path()) {}
  void SetUp() override { books_ = *books_dir(app_); }
  TempDir dir_;
  FakeApp app_;
  fs::path books_;
};

TEST_F(LibraryCommands, BadNamesRefusedBeforeTheFolder) {
  // With the folder lookup set to fail, getting kBadBookName back proves the name is checked
  // first; otherwise the folder's own error would appear.
  app_.local_failure = "must not be asked";
  for (const std::string name : {"../x.epub", "x.pdf", "x.epub.cover", "a/b.epub"}) {
    EXPECT_EQ(library_open(name, app_, app_.current()).error(), kBadBookName) << name;
    EXPECT_EQ(library_remove(name, app_, app_.current()).error(), kBadBookName) << name;
  }
  app_.local_failure.reset();
  EXPECT_EQ(library_open("gone.epub", app_, app_.current()).error(), "로딩 실패 : 이미 지워진 책입니다.");
}

TEST_F(LibraryCommands, OpenTouchesWritesSidecarsAndFillsTheSlot) {
  test_support::EpubSpec spec;
  spec.title = "가";
  test_support::write_epub(books_ / "a.epub", spec);
  set_old_time(books_ / "a.epub");
  const auto first = library_open("a.epub", app_, app_.current());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, reader_base_url());
  EXPECT_EQ(library_open("a.epub", app_, app_.current()).value(), *first);
  EXPECT_GT(mtime_seconds(books_ / "a.epub"), 1'000'000'000);
  EXPECT_TRUE(fs::exists(books_ / "a.epub.cover"));
  EXPECT_EQ(read_json_file(books_ / "a.epub.meta.json").value()["title"], "가");
  EXPECT_TRUE(paths_equal(*app_.current().path(), books_ / "a.epub"));
}

TEST_F(LibraryCommands, EncryptedBookRefusedAfterSidecars) {
  // A readable book is opened first, so the last check can show that the refused open left it in
  // the slot.
  test_support::write_epub(books_ / "a.epub");
  ASSERT_TRUE(library_open("a.epub", app_, app_.current()));
  test_support::EpubSpec spec;
  spec.title = "잠김";
  spec.extra = {{"OEBPS/s.mp3", "\x01\x02", true}};
  spec.encryption = test_support::encryption_xml("OEBPS/s.mp3", kAesUri);
  test_support::write_epub(books_ / "locked.epub", spec);
  set_old_time(books_ / "locked.epub");
  EXPECT_EQ(library_open("locked.epub", app_, app_.current()).error(), kUnsupportedProtection);
  // The refusal does not undo the earlier steps: the book's time is renewed and its title and
  // cover are stored although it never opens.
  EXPECT_GT(mtime_seconds(books_ / "locked.epub"), 1'000'000'000);
  EXPECT_EQ(read_json_file(books_ / "locked.epub.meta.json").value()["title"], "잠김");
  EXPECT_TRUE(fs::exists(books_ / "locked.epub.cover"));
  EXPECT_TRUE(paths_equal(*app_.current().path(), books_ / "a.epub"));
}

TEST_F(LibraryCommands, LoadFailureIsLoggedAndPassedOn) {
  test_support::write_file(books_ / "junk.epub", "junk");
  EXPECT_EQ(library_open("junk.epub", app_, app_.current()).error(), "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)");
  EXPECT_TRUE(app_.current().empty());
}

TEST_F(LibraryCommands, RemoveDeletesBookAndSidecarsButNotTheOpenBook) {
  test_support::write_epub(books_ / "open.epub");
  ASSERT_TRUE(library_open("open.epub", app_, app_.current()));
  EXPECT_EQ(library_remove("open.epub", app_, app_.current()).error(), "지금 읽는 책은 지울 수 없습니다.");
  EXPECT_TRUE(fs::exists(books_ / "open.epub"));

  // Opening another book moves the slot off open.epub, which makes that file removable.
  test_support::write_epub(books_ / "b.epub");
  ASSERT_TRUE(library_open("b.epub", app_, app_.current()));
  test_support::write_file(books_ / "open.epub.annots.json", "[1]");
  ASSERT_TRUE(library_remove("open.epub", app_, app_.current()));
  for (const auto& p : {"open.epub", "open.epub.meta.json", "open.epub.cover", "open.epub.annots.json"})
    EXPECT_FALSE(fs::exists(books_ / p)) << p;
  EXPECT_TRUE(library_remove("open.epub", app_, app_.current())) << "already gone is no failure";
}

TEST_F(LibraryCommands, RemoveStopsAtTheFirstFailure) {
  test_support::write_file(books_ / "c.epub", "x");
  test_support::write_file(books_ / "c.epub.meta.json", "{}");
  // A folder with something in it cannot be deleted like a file, so the removal fails at the
  // cover. The order is book, metadata, cover, annotations: the first two are gone by then and the
  // annotations are untouched.
  fs::create_directory(books_ / "c.epub.cover");
  test_support::write_file(books_ / "c.epub.cover" / "blocker", "x");
  test_support::write_file(books_ / "c.epub.annots.json", "[1]");
  auto removed = library_remove("c.epub", app_, app_.current());
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with((books_ / "c.epub.cover").native() + " 삭제 실패: ")) << removed.error();
  EXPECT_FALSE(fs::exists(books_ / "c.epub"));
  EXPECT_FALSE(fs::exists(books_ / "c.epub.meta.json"));
  EXPECT_TRUE(fs::exists(books_ / "c.epub.annots.json"));
}

TEST_F(LibraryCommands, WipeRemovesFoldersAndExitsLater) {
  fs::create_directories(dir_.path() / "local" / "logs");
  test_support::write_file(dir_.path() / "local" / "logs" / "vortaviewer.log", "x");
  const auto started = std::chrono::steady_clock::now();
  const auto removed = wipe_app_data(app_);
  // Only the local folder was made here, so the result names it alone. The second app below has
  // both folders and reports local before roaming.
  EXPECT_EQ(removed, std::vector<std::string>{(dir_.path() / "local").native()});
  EXPECT_FALSE(fs::exists(dir_.path() / "local"));
  EXPECT_EQ(app_.wait_exit(std::chrono::seconds(5)), 0);
  // Exit code 0 must arrive within 5 seconds, yet no sooner than 290 ms after the start, so an
  // immediate exit would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));

  TempDir other;
  FakeApp both(other.path());
  fs::create_directories(other.path() / "local" / "books");
  fs::create_directories(other.path() / "roaming" / "voices");
  EXPECT_EQ(wipe_app_data(both),
            (std::vector<std::string>{(other.path() / "local").native(), (other.path() / "roaming").native()}));
  EXPECT_EQ(both.wait_exit(std::chrono::seconds(5)), 0);
}
