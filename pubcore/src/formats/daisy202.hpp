#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::formats {

// A DAISY 2.02 talking book; ncc_name is the navigation-control entry found by detection.
std::expected<model::Book, std::string> convert_daisy202(zip::Archive& archive, const std::filesystem::path& path,
                                                        const std::string& ncc_name);

}  // namespace pubcore::formats
