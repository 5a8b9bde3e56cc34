#pragma once
// Loading a book by path into the open-book slot, and the encryption test every load passes.

#include <expected>
#include <filesystem>
#include <string>

#include "lib/base/app_handle.hpp"
#include "lib/library/current_book.hpp"
#include "model/book.hpp"

namespace app::lib {

inline constexpr std::string_view kUnsupportedProtection = "로딩 실패 : 이 앱이 지원하지 않는 보호 방식입니다.";
inline constexpr std::string_view kNoBookOpen = "열린 책이 없습니다.";

// Command `open_epub`: loads a picked file, or one under the books folder, where it lies (nothing is
// written beside it) and makes it the open book, unless a newer open has come first. Gives the reader
// base URL.
std::expected<std::string, std::string> open_epub(const std::string& path, AppHandle& app, OpenTicket& ticket,
                                                  PickedPaths& picked);
// The same as the newest open.
std::expected<std::string, std::string> open_epub(const std::string& path, AppHandle& app, CurrentBook& current,
                                                  PickedPaths& picked);

// Fails with kUnsupportedProtection when a resource uses an encryption we cannot undo.
std::expected<void, std::string> check_supported_encryption(const pubcore::model::Book& book);

// The open book's path, or kNoBookOpen.
std::expected<std::filesystem::path, std::string> open_book_path(const CurrentBook& current);
bool is_open_book(const CurrentBook& current, const std::filesystem::path& path);

}  // namespace app::lib
