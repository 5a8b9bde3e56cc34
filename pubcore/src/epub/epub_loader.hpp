#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "epub/book.hpp"

namespace pubcore::epub {

// Reads an EPUB 2 or 3 package into a publication record.
std::expected<Book, std::string> load_epub(const std::filesystem::path& path);

}  // namespace pubcore::epub
