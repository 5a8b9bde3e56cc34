/*
 * Loads a named entry under the package-document size limit and parses it as XML, stopping at the
 * first step that fails.
 */
#include "formats/package_xml.hpp"

#include "model/limits.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {

std::expected<xml::XmlDocument, std::string> read_package_xml(const zip::Archive& archive, std::string_view name,
                                                                std::string_view what) {
  const auto bytes = zip::read_entry(archive, name, model::kMaxPackageDocumentBytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = xml::parse_xml(*bytes);
  // The message carries the caller's label `what`, not the entry name; the read error above is
  // passed on without it.
  if (!doc) return std::unexpected(std::string(what) + " 파싱 실패: " + doc.error());
  return doc;
}

}  // namespace pubcore::formats
