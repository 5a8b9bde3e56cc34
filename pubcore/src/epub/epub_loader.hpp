#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "model/book.hpp"

namespace pubcore::epub {

// Reads an EPUB 2 or 3 package into a publication record.
std::expected<model::Book, std::string> load_epub(const std::filesystem::path& path,
                                                  model::LoadDepth depth = model::LoadDepth::Reading);

}  // namespace pubcore::epub
