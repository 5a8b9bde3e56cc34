/*
 * Opens a book by path: the path must be one the user picked or lie under the books folder, then
 * the book is loaded, tested for unsupported encryption and installed through the ticket. A
 * failure at any step returns its message before the install. The small helpers below answer
 * questions about the open book from CurrentBook.
 */
#include "lib/library/open_book.hpp"

#include "epub/encryption.hpp"
#include "formats/open_publication.hpp"
#include "lib/base/log.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/serve/startup_token.hpp"

namespace app::lib {

std::expected<std::string, std::string> open_epub(const std::string& path, AppHandle& app, CurrentBook& current,
                                                  PickedPaths& picked) {
  // The ticket is taken before any other work, so it covers the whole open.
  OpenTicket ticket(current);
  return open_epub(path, app, ticket, picked);
}

std::expected<std::string, std::string> open_epub(const std::string& path, AppHandle& app, OpenTicket& ticket,
                                                  PickedPaths& picked) {
  auto books = books_dir(app);
  if (!books) return std::unexpected(books.error());
  const std::filesystem::path wanted(path);
  // Tested before the file is read, so a refused path is never loaded.
  if (!picked.contains(wanted) && !lies_under(wanted, *books))
    return std::unexpected(std::string("로딩 실패 : 파일 열기 단추로 고른 파일만 열 수 있습니다."));
  ticket.loads(wanted);
  auto book = pubcore::formats::open_publication(path);
  if (!book) return std::unexpected(book.error());
  // Must come before install(), which moves the book out and would make an undecipherable one the
  // open book.
  if (auto supported = check_supported_encryption(*book); !supported) return std::unexpected(supported.error());
  ticket.install(std::move(*book));
  return reader_base_url();
}

std::expected<void, std::string> check_supported_encryption(const pubcore::model::Book& book) {
  const auto algorithm = pubcore::epub::first_unsupported_protection(book);
  if (!algorithm) return {};
  // The log names the algorithm; the caller gets only the fixed message.
  log_warn("풀 수 없는 보호 방식: " + *algorithm);
  return std::unexpected(std::string(kUnsupportedProtection));
}

std::expected<std::filesystem::path, std::string> open_book_path(const CurrentBook& current) {
  auto path = current.path();
  if (!path) return std::unexpected(std::string(kNoBookOpen));
  return *path;
}

bool is_open_book(const CurrentBook& current, const std::filesystem::path& path) {
  return current.holds_or_opens(path);
}

}  // namespace app::lib
