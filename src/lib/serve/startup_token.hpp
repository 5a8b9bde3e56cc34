#pragma once
// The start-up token that ties book URLs to one run, the reader base URL, and the book key that names
// the content of one book file.

#include <filesystem>
#include <string>

namespace app::lib {

// 32 lowercase hex digits, made once per process on first use (thread-safe).
const std::string& startup_token();
// A fresh token: SHA-256 over the time, the process id, the thread id and 16 secure random bytes.
std::string make_startup_token();
// "http://epub.localhost/" + token + "/".
std::string reader_base_url();
// The book key of a book file: first 16 hex digits of SHA-256 over "{path}|{size}|{content}", where
// content is the SHA-256 (hex) of the file's first and last 64 KiB, or of the whole file when it is at most
// 128 KiB. The library touches a book's time on every opening; the key names its content, so stored page
// counts stay valid while a changed file gets a new key. An unreadable file counts as size 0 and no bytes.
// Reads at most 128 KiB; the open-book slot computes it once per opening.
std::string book_key(const std::filesystem::path& path);

}  // namespace app::lib
