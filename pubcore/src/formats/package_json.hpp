#pragma once
// The JSON marker entries of web publications and LPF packages.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zip/archive.hpp"

namespace pubcore::formats {

// Reads the entry by exact name and parses it (depth-limited). A read failure gives the reader's text;
// a parse failure "{name} 파싱 실패: {parser message}".
std::expected<nlohmann::json, std::string> read_package_json(const zip::Archive& archive, std::string_view name);

}  // namespace pubcore::formats
