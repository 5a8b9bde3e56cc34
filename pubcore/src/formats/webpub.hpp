#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::formats {

// A packaged web publication (manifest.json at the package root).
std::expected<model::Book, std::string> convert_rwpm_package(zip::Archive& archive,
                                                            const std::filesystem::path& path);
// A W3C LPF package (publication.json at the package root).
std::expected<model::Book, std::string> convert_lpf(zip::Archive& archive, const std::filesystem::path& path);

}  // namespace pubcore::formats
