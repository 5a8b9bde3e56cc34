/*
 * Opens, removes and wipes what the library keeps on disk. A file name from the page is checked
 * and joined to the books folder before anything touches the disk. Opening then names the path on
 * its ticket, loads the book, refreshes its sidecars and installs it last, so a failure on the way
 * leaves the previous book in the slot. Wiping removes the program's folders and then ends the
 * process from a separate thread, which lets the answer go out first.
 */
#include "lib/library/library_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "formats/open_publication.hpp"
#include "lib/base/log.hpp"
#include "lib/base/text_forms.hpp"
#include "lib/base/unique_fd.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/serve/startup_token.hpp"
#include "text/utf8.hpp"

namespace app::lib {
namespace fs = std::filesystem;
namespace {

// The modification time is what the library sorts and trims by: opening a book makes it the newest.
void touch_modified(const fs::path& path) {
  // Opening for writing does not truncate the file. UTIME_OMIT leaves the access time alone, and a
  // failure is ignored because it affects only the sort order.
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(file.get(), times);
}

// The name check comes first since a name with separators could lead the join out of the books
// folder.
std::expected<fs::path, std::string> library_path(const std::string& file, AppHandle& app) {
  if (!is_valid_book_name(file)) return std::unexpected(std::string(kBadBookName));
  auto books = books_dir(app);
  if (!books) return std::unexpected(books.error());
  return *books / file;
}

// Removes a folder with its content or a file; a path that no longer exists gives nullopt, a failure its text.
std::optional<std::expected<void, std::string>> remove_existing(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(status)) fs::remove_all(path, ec);
  else fs::remove(path, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return std::expected<void, std::string>{};
}

}  // namespace

std::expected<pubcore::model::Book, std::string> open_library_book(const fs::path& path) {
  // The time is set before parsing, so a book that then fails to load also becomes the newest.
  touch_modified(path);
  if (!pubcore::text::is_valid_utf8(path.native())) return std::unexpected(std::string("bad cache path"));
  auto book = pubcore::formats::open_publication(path.native());
  if (!book) return std::unexpected(book.error());
  write_book_meta(*book, path);
  return book;
}

std::expected<std::string, std::string> library_open(const std::string& file, AppHandle& app, CurrentBook& current) {
  // On a failed open the ticket's destructor withdraws it and the slot stays as it was.
  OpenTicket ticket(current);
  return library_open(file, app, ticket);
}

std::expected<std::string, std::string> library_open(const std::string& file, AppHandle& app, OpenTicket& ticket) {
  auto path = library_path(file, app);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Tested before loading so that a deleted book gets its own message instead of a loader error.
  // symlink_status looks at the entry itself, not at a link's target.
  if (!fs::exists(fs::symlink_status(*path, ec))) return std::unexpected(std::string("로딩 실패 : 이미 지워진 책입니다."));
  // Named before the slow load, so holds_or_opens already matches this path while the book is
  // being read.
  ticket.loads(*path);
  auto book = open_library_book(*path);
  if (!book) {
    // The log keeps the raw error; the page gets a friendlier text where one exists, else the same
    // error.
    log_warn("서재 열기 실패(" + file + "): " + book.error());
    return std::unexpected(user_message_for_error(book.error()).value_or(book.error()));
  }
  // Checked before install, so a book with unsupported encryption does not displace the one being
  // read. Its sidecars have been written by then.
  if (auto supported = check_supported_encryption(*book); !supported) return std::unexpected(supported.error());
  ticket.install(std::move(*book));
  return reader_base_url();
}

std::expected<void, std::string> library_remove(const std::string& file, AppHandle& app, CurrentBook& current) {
  auto path = library_path(file, app);
  if (!path) return std::unexpected(path.error());
  if (is_open_book(current, *path)) return std::unexpected(std::string("지금 읽는 책은 지울 수 없습니다."));
  // The book comes first: if it cannot be deleted, the loop stops and its sidecars, annotations
  // included, are still there.
  std::vector<fs::path> files{*path};
  for (auto& sidecar : sidecar_paths(*path)) files.push_back(std::move(sidecar));
  for (const auto& target : files) {
    std::error_code ec;
    // A missing sidecar is normal and counts as removed; other errors end the loop with the rest
    // untouched.
    if (!fs::remove(target, ec) && ec && ec != std::errc::no_such_file_or_directory)
      return std::unexpected(path_text(target) + " 삭제 실패: " + os_error_text(ec));
  }
  return {};
}

std::vector<std::string> wipe_app_data(AppHandle& app) {
  using Folder = std::expected<fs::path, std::string> (AppHandle::*)() const;
  // The same folders are named twice: a later name is removed only when an earlier removal stopped halfway.
  constexpr Folder kOrder[] = {&AppHandle::local_data_dir, &AppHandle::roaming_data_dir, &AppHandle::local_data_dir,
                               &AppHandle::log_dir, &AppHandle::roaming_data_dir};
  std::vector<std::string> removed;
  for (const Folder folder : kOrder) {
    const auto path = (app.*folder)();
    if (!path) continue;
    const auto result = remove_existing(*path);
    // nullopt means there was nothing to remove. After a complete first removal the repeated name
    // ends here, so the folder is listed once in the answer.
    if (!result) continue;
    if (!*result) {
      log_warn("wipe_app_data: " + path_text(*path) + " 삭제 실패: " + result->error());
      // One folder that fails does not stop the others; it is logged and left out of the answer.
      continue;
    }
    removed.push_back(path_text(*path));
  }
  try {
    // Detached, because joining would hold back the reply for the whole delay. The thread uses
    // `app` by reference after this function has returned.
    std::thread([&app] { delayed_exit(app); }).detach();
  } catch (const std::system_error&) {
    // Without the exit thread the program must still end: the folders it needs are gone.
    app.request_exit(0);
  }
  return removed;
}

void delayed_exit(AppHandle& app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  app.request_exit(0);
}

}  // namespace app::lib
