/*
 * Covers opening a book by path, the rules for which paths may be opened, the annotations stored
 * beside the open book, and the slot that holds that book. A path must lie in the library folder
 * or have been picked before; a successful open then puts the book in the slot, and the annotation
 * calls work on whatever the slot holds. A failed open leaves the slot as it was. The last tests
 * use OpenTicket to overlap several opens, where the order in which the tickets were made decides
 * which book stays.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/library/annotations.hpp"
#include "lib/library/library_commands.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "lib/library/open_errors.hpp"
#include "lib/serve/startup_token.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
namespace fs = std::filesystem;
using test_support::FakeApp;
using test_support::TempDir;

using test_support::kAesUri;

TEST(PathEquality, ComponentsCompared) {
  // Repeated slashes, "." and a trailing slash are ignored, but ".." is not resolved and letter
  // case counts. A backslash is an ordinary character, so "/a\b" is one component and not two.
  const std::vector<std::tuple<std::string, std::string, bool>> equal = {
      {"/a/b/c.epub", "/a//b/./c.epub", true},
      {"/a/b/c.epub", "/a/b/c.epub/", true},
      {"/a/B/c.epub", "/a/b/c.epub", false},
      {"/a/b/../b/c.epub", "/a/b/c.epub", false},
      {"a/b", "/a/b", false},
      {"/a\\b", "/a/b", false},
  };
  for (const auto& [a, b, same] : equal) EXPECT_EQ(paths_equal(a, b), same) << a << " vs " << b;

  // Whole components are compared, so /d/booksx is not under /d/books, as a plain prefix test
  // would claim. Any path with ".." after the folder is refused, and the folder counts as under
  // itself.
  const std::vector<std::tuple<std::string, std::string, bool>> under = {
      {"/d/books/x.epub", "/d/books", true},
      {"/d/books", "/d/books", true},
      {"/d//books/./x.epub", "/d/books/", true},
      {"/d/books/../secret.epub", "/d/books", false},
      {"/d/booksx/a.epub", "/d/books", false},
      {"/d/Books/a.epub", "/d/books", false},
  };
  for (const auto& [p, folder, is_under] : under) EXPECT_EQ(lies_under(p, folder), is_under) << p;
}

// outside_ is a sibling of the library folder, so a file there can be opened only after it is put
// in the picked set.
class OpenBook : public ::testing::Test {
 protected:
  OpenBook() : app_(dir_.path()) {}
  void SetUp() override {
    books_ = *books_dir(app_);
    outside_ = dir_.path() / "elsewhere";
    fs::create_directories(outside_);
  }
  std::expected<std::string, std::string> open(const fs::path& path) {
    return open_epub(path.native(), app_, app_.current(), app_.picked());
  }
  TempDir dir_;
  FakeApp app_;
  fs::path books_, outside_;
};

TEST_F(OpenBook, PickedOrLibraryPathsOnly) {
  test_support::write_epub(outside_ / "picked.epub");
  test_support::write_epub(books_ / "lib.epub");
  const auto refused = std::string("로딩 실패 : 파일 열기 단추로 고른 파일만 열 수 있습니다.");

  EXPECT_EQ(open(outside_ / "picked.epub").error(), refused);
  app_.picked().insert(outside_ / "picked.epub");
  // The picked entry was stored in its plain spelling, yet the variant with "//./" is accepted.
  // The slot then keeps the path as it was given, not the stored one.
  EXPECT_EQ(open(fs::path(outside_.native() + "//./picked.epub")).value(), reader_base_url());
  EXPECT_EQ(*app_.current().path(), fs::path(outside_.native() + "//./picked.epub"));

  // A different letter case makes it another path, so the earlier pick does not cover it.
  const auto upper = dir_.path() / "Elsewhere" / "picked.epub";
  EXPECT_EQ(open(upper).error(), refused);
  // The path starts inside the library folder but climbs out with "..". It is refused before
  // anyone looks for the file, which does not even exist.
  EXPECT_EQ(open(books_ / ".." / "elsewhere" / "x.epub").error(), refused);

  // Loading a library book by path writes nothing beside it and keeps its time.
  const auto before = fs::last_write_time(books_ / "lib.epub");
  EXPECT_TRUE(open(books_ / "lib.epub"));
  EXPECT_EQ(fs::last_write_time(books_ / "lib.epub"), before);
  EXPECT_FALSE(fs::exists(books_ / "lib.epub.meta.json"));
  EXPECT_FALSE(fs::exists(books_ / "lib.epub.cover"));
}

TEST_F(OpenBook, FailuresKeepTheOpenBook) {
  test_support::write_epub(books_ / "good.epub");
  test_support::write_file(books_ / "broken.epub", "junk");
  test_support::EpubSpec locked;
  locked.extra = {{"OEBPS/secret.mp3", "\x01\x02\x03", true}};
  locked.encryption = test_support::encryption_xml("OEBPS/secret.mp3", kAesUri);
  test_support::write_epub(books_ / "locked.epub", locked);
  ASSERT_TRUE(open(books_ / "good.epub"));

  auto broken = open(books_ / "broken.epub");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)");
  EXPECT_EQ(open(books_ / "locked.epub").error(), kUnsupportedProtection);
  EXPECT_EQ(*app_.current().path(), books_ / "good.epub");

  // The library folder is looked up even for a picked path, so a failed lookup stops the open
  // although the pick alone would allow it.
  app_.local_failure = "gone";
  app_.picked().insert(books_ / "good.epub");
  EXPECT_EQ(open(books_ / "good.epub").error(), "앱 데이터 폴더를 못 찾음: gone");
}

TEST_F(OpenBook, AnnotationsRoundTrip) {
  EXPECT_EQ(annots_load(app_.current()).error(), kNoBookOpen);
  EXPECT_EQ(annots_save("[1]", app_.current()).error(), kNoBookOpen);

  test_support::write_epub(books_ / "a.epub");
  ASSERT_TRUE(open(books_ / "a.epub"));
  const auto file = books_ / "a.epub.annots.json";

  // No file gives nullopt, while an empty file further down gives an empty string; callers can
  // tell the two apart.
  EXPECT_EQ(annots_load(app_.current()).value(), std::nullopt);
  const std::string text = R"([{"note":"메모"}])";
  ASSERT_TRUE(annots_save(text, app_.current()));
  EXPECT_EQ(annots_load(app_.current()).value(), text);
  EXPECT_FALSE(fs::exists(fs::path(file.native() + ".part")));

  // Only "[]" with white space around it means no annotations and deletes the file. With a space
  // inside the brackets the text is stored unchanged.
  ASSERT_TRUE(annots_save("[ ]", app_.current()));
  EXPECT_EQ(annots_load(app_.current()).value(), "[ ]");
  ASSERT_TRUE(annots_save(" \n[]\t", app_.current()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(annots_save("[]", app_.current())) << "deleting a missing file is no failure";

  test_support::write_file(file, "");
  EXPECT_EQ(annots_load(app_.current()).value(), "");
  // These bytes are not valid UTF-8, so loading reports an error instead of passing them on.
  test_support::write_file(file, "\xff\xfe");
  EXPECT_TRUE(annots_load(app_.current()).error().starts_with("주석을 읽지 못했습니다: "));
}

TEST_F(OpenBook, AnnotationsSizeLimit) {
  test_support::write_epub(books_ / "a.epub");
  ASSERT_TRUE(open(books_ / "a.epub"));
  // Exactly the limit is accepted, and one byte more is refused with the old file left in place.
  // The message shows 20MB for both numbers, because a single extra byte vanishes in whole
  // megabytes.
  std::string text(kAnnotationsLimit, ' ');
  text.front() = '[';
  text.back() = ']';
  ASSERT_TRUE(annots_save(text, app_.current()));
  EXPECT_EQ(fs::file_size(books_ / "a.epub.annots.json"), kAnnotationsLimit);
  text.push_back(' ');
  text[1] = '1';
  EXPECT_EQ(annots_save(text, app_.current()).error(),
            "주석 파일이 너무 큽니다(20MB, 상한 20MB). 이미지를 줄여 주세요.");
  EXPECT_EQ(fs::file_size(books_ / "a.epub.annots.json"), kAnnotationsLimit);

  // A larger file was not stored by us and is not read into memory.
  test_support::write_file(books_ / "a.epub.annots.json", text);
  // Error 27 is EFBIG on Linux; the load reports it for a file one byte over the limit.
  EXPECT_EQ(annots_load(app_.current()).error(), "주석을 읽지 못했습니다: File too large (os error 27)");
}

TEST_F(OpenBook, AnnotationWriteFailureKeepsOldFile) {
  test_support::write_epub(outside_ / "p.epub");
  app_.picked().insert(outside_ / "p.epub");
  ASSERT_TRUE(open(outside_ / "p.epub"));
  ASSERT_TRUE(annots_save("[1]", app_.current()));
  // A folder in the way of the temporary file makes the write fail, even for root.
  fs::create_directories(outside_ / "p.epub.annots.json.part" / "x");
  // Text goes to the .part file first, so a failure there cannot damage the stored annotations.
  // Opening a folder for writing gives error 21, EISDIR.
  auto failed = annots_save("[2]", app_.current());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("주석 저장 실패: ")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("(os error 21)")) << failed.error();
  EXPECT_EQ(annots_load(app_.current()).value(), "[1]");
}

TEST(OpenErrors, PendingSlotTakenOnce) {
  TempDir dir;
  FakeApp app(dir.path());
  (void)take_open_error();
  // The pending error is shared by the whole process, not held by the app, so whatever an earlier
  // test left is drained before this check.
  EXPECT_EQ(take_open_error(), nullptr);
  const auto first = OpenError{"one", std::nullopt}.to_json();
  const auto second = OpenError{"two", "메시지"}.to_json();
  EXPECT_EQ(second.dump(), R"({"detail":"two","userMessage":"메시지"})");
  emit_open_error(app, first);
  emit_open_error(app, second);
  // One slot holds the pending error, so the second replaces the first, and taking it empties the
  // slot. Both were still sent as events, in order.
  EXPECT_EQ(take_open_error(), second);
  EXPECT_EQ(take_open_error(), nullptr);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "open-error");
  EXPECT_EQ(events[0].payload, first);
}

TEST_F(OpenBook, OverlappingOpensLeaveTheNewestAndABookBeingOpenedCannotBeRemoved) {
  test_support::write_epub(books_ / "a.epub");
  test_support::write_epub(books_ / "b.epub");
  test_support::write_epub(books_ / "c.epub");
  auto& slot = app_.current();
  {
    // Tickets rank by creation, so older stays behind newer no matter which of them finishes last.
    OpenTicket older(slot), newer(slot);
    // Marks the path as being opened before any loading starts, which is what makes is_open_book
    // true here.
    older.loads(books_ / "a.epub");
    EXPECT_TRUE(is_open_book(slot, books_ / "a.epub")) << "a book being opened counts as open";
    EXPECT_TRUE(open_epub((books_ / "b.epub").native(), app_, newer, app_.picked()));
    EXPECT_TRUE(open_epub((books_ / "a.epub").native(), app_, older, app_.picked())) << "the older open still answers";
  }
  EXPECT_EQ(slot.path(), books_ / "b.epub") << "the older open finished last yet lost";
  // Leaving the block destroyed both tickets, and with them the mark on a.epub, whose book never
  // reached the slot.
  EXPECT_FALSE(is_open_book(slot, books_ / "a.epub"));
  {
    OpenTicket failing(slot);
    EXPECT_FALSE(open_epub((books_ / "missing.epub").native(), app_, failing, app_.picked()));
  }
  EXPECT_EQ(slot.path(), books_ / "b.epub") << "a failed open leaves the open book";
  EXPECT_FALSE(is_open_book(slot, books_ / "missing.epub")) << "a failed open is no longer being opened";
  EXPECT_TRUE(open(books_ / "c.epub"));
  EXPECT_EQ(slot.path(), books_ / "c.epub");
}

TEST_F(OpenBook, AClosedSlotHoldsNoBookAndItCanBeRemoved) {
  test_support::write_epub(books_ / "a.epub");
  test_support::write_epub(books_ / "b.epub");
  auto& slot = app_.current();
  ASSERT_TRUE(open(books_ / "a.epub"));
  EXPECT_FALSE(library_remove("a.epub", app_, slot));
  // This ticket exists before the slot is closed. Closing drops the current book but does not
  // cancel the ticket, so its open can still fill the slot afterwards.
  OpenTicket pending(slot);
  pending.loads(books_ / "b.epub");
  slot.close();
  EXPECT_TRUE(slot.empty());
  EXPECT_TRUE(library_remove("a.epub", app_, slot)) << "the closed book is no longer the open one";
  EXPECT_TRUE(open_epub((books_ / "b.epub").native(), app_, pending, app_.picked()));
  EXPECT_EQ(slot.path(), books_ / "b.epub") << "an open in progress still installs its book";
}
