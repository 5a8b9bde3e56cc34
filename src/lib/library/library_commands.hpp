#pragma once
// Commands of the library screen: open and remove a book by file name, and wipe the program's folders.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "lib/library/current_book.hpp"
#include "model/book.hpp"

namespace app::lib {

inline constexpr std::string_view kBadBookName = "잘못된 책 이름입니다.";

// Marks the file as just opened, loads it and rewrites its metadata and cover sidecars.
std::expected<pubcore::model::Book, std::string> open_library_book(const std::filesystem::path& path);

// Command `library_open`: gives the reader base URL; the book stays open unless a newer open has come first.
std::expected<std::string, std::string> library_open(const std::string& file, AppHandle& app, OpenTicket& ticket);
// The same as the newest open.
std::expected<std::string, std::string> library_open(const std::string& file, AppHandle& app,
                                                     CurrentBook& current);
// Command `library_remove`: deletes the book and its sidecars; the open book is refused.
std::expected<void, std::string> library_remove(const std::string& file, AppHandle& app, CurrentBook& current);

// Command `wipe_app_data`: removes the local and roaming data folders and the log folder, answers the
// removed paths, and ends the program with exit code 0 300 ms later through app.request_exit.
// `app` must outlive that delay (the shell's handle lives for the whole process).
std::vector<std::string> wipe_app_data(AppHandle& app);

// Body of the exit thread of wipe_app_data.
void delayed_exit(AppHandle& app, std::chrono::milliseconds delay = std::chrono::milliseconds(300));

}  // namespace app::lib
