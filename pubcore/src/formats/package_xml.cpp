#include "formats/package_xml.hpp"

#include "epub/limits.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {

std::expected<epub::XmlDocument, std::string> read_package_xml(const zip::Archive& archive, std::string_view name,
                                                                std::string_view what) {
  const auto bytes = zip::read_entry(archive, name, epub::kMaxPackageDocumentBytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = epub::parse_xml(*bytes);
  if (!doc) return std::unexpected(std::string(what) + " 파싱 실패: " + doc.error());
  return doc;
}

}  // namespace pubcore::formats
