#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "epub/book.hpp"

namespace pubcore::epub {

// How much of a book a load reads. A library listing needs the metadata and the cover only: it reads the
// package document and leaves the table of contents, the positions and every content document alone.
enum class LoadDepth { Reading, Listing };

// Reads an EPUB 2 or 3 package into a publication record.
std::expected<Book, std::string> load_epub(const std::filesystem::path& path, LoadDepth depth = LoadDepth::Reading);

}  // namespace pubcore::epub
