#pragma once
// The publication file's path as JSON-safe text (identifiers of books that name none).

#include <filesystem>
#include <string>

#include "text/utf8.hpp"

namespace pubcore::formats {

inline std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.string()); }

}  // namespace pubcore::formats
