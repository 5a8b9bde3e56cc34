#include "epub/package_identity.hpp"

#include "epub/limits.hpp"
#include "epub/xml.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

std::optional<XmlDocument> read_xml_entry(const zip::Archive& archive, std::string_view name) {
  const auto bytes = zip::read_entry(archive, name, kMaxPackageDocumentBytes);
  if (!bytes) return std::nullopt;
  auto doc = parse_xml(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<std::string> package_unique_identifier(const zip::Archive& archive) {
  const auto container = read_xml_entry(archive, "META-INF/container.xml");
  if (!container) return std::nullopt;
  const xmlNode* rootfile = find_element(*container, "rootfile");
  const auto opf_path = rootfile ? attribute(rootfile, "full-path") : std::nullopt;
  if (!opf_path) return std::nullopt;
  const auto opf = read_xml_entry(archive, *opf_path);
  if (!opf || !opf->root()) return std::nullopt;
  const auto identifiers = find_elements(opf->root(), "identifier");
  if (identifiers.empty()) return std::nullopt;
  const xmlNode* chosen = nullptr;
  if (const auto unique_id = attribute(opf->root(), "unique-identifier")) {
    chosen = element_by_id(identifiers, *unique_id);
  }
  return first_child_text(chosen ? chosen : identifiers.front());
}

}  // namespace pubcore::epub
