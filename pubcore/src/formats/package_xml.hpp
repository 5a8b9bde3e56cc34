#pragma once
// XML documents of DAISY packages, read whole and parsed by the shared XML rules.

#include <expected>
#include <string>
#include <string_view>

#include "xml/xml.hpp"
#include "zip/archive.hpp"

namespace pubcore::formats {

// A read failure gives the reader's text; a parse failure "{what} 파싱 실패: {parser message}".
std::expected<xml::XmlDocument, std::string> read_package_xml(const zip::Archive& archive, std::string_view name,
                                                                std::string_view what);

}  // namespace pubcore::formats
