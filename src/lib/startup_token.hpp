#pragma once
// The start-up token that ties book URLs to one run, the reader base URL, and the book key that names
// one state of one book file.

#include <string>

#include "epub/book.hpp"

namespace app::lib {

// 32 lowercase hex digits, made once per process on first use (thread-safe).
const std::string& startup_token();
// A fresh token: SHA-256 over the time, the process id, the thread id and 16 secure random bytes.
std::string make_startup_token();
// "http://epub.localhost/" + token + "/".
std::string reader_base_url();
// First 16 hex digits of SHA-256 over "{path}|{size}|{mtime seconds}" of the book's source file.
std::string book_key(const pubcore::epub::Book& book);

}  // namespace app::lib
