#include "epub/package_identity.hpp"

#include "model/limits.hpp"
#include "xml/xml.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

std::optional<xml::XmlDocument> read_xml_entry(const zip::Archive& archive, std::string_view name) {
  const auto bytes = zip::read_entry(archive, name, model::kMaxPackageDocumentBytes);
  if (!bytes) return std::nullopt;
  auto doc = xml::parse_xml(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<std::string> package_unique_identifier(const zip::Archive& archive) {
  const auto container = read_xml_entry(archive, "META-INF/container.xml");
  if (!container) return std::nullopt;
  const xmlNode* rootfile = xml::find_element(*container, "rootfile");
  const auto opf_path = rootfile ? xml::attribute(rootfile, "full-path") : std::nullopt;
  if (!opf_path) return std::nullopt;
  const auto opf = read_xml_entry(archive, *opf_path);
  if (!opf || !opf->root()) return std::nullopt;
  const auto identifiers = xml::find_elements(opf->root(), "identifier");
  if (identifiers.empty()) return std::nullopt;
  const xmlNode* chosen = nullptr;
  if (const auto unique_id = xml::attribute(opf->root(), "unique-identifier")) {
    chosen = xml::element_by_id(identifiers, *unique_id);
  }
  return xml::first_child_text(chosen ? chosen : identifiers.front());
}

}  // namespace pubcore::epub
