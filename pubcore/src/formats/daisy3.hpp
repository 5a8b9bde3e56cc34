#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::formats {

// A DAISY 3 talking book; opf_name is the package-document entry found by detection.
std::expected<model::Book, std::string> convert_daisy3(zip::Archive& archive, const std::filesystem::path& path,
                                                      const std::string& opf_name);

}  // namespace pubcore::formats
