#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

// Reads an EPUB 2 or 3 package, already open as `archive`, into a publication record; `path` is the
// package file the record reads its resources from later.
std::expected<model::Book, std::string> load_epub(const zip::Archive& archive, const std::filesystem::path& path,
                                                  model::LoadDepth depth = model::LoadDepth::Reading);

// The same for a package file not yet opened.
std::expected<model::Book, std::string> load_epub(const std::filesystem::path& path,
                                                  model::LoadDepth depth = model::LoadDepth::Reading);

}  // namespace pubcore::epub
