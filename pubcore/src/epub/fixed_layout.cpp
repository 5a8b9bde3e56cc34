#include "epub/fixed_layout.hpp"

#include "epub/entry_head.hpp"
#include "epub/hrefs.hpp"
#include "epub/limits.hpp"
#include "epub/unicode_scan.hpp"
#include "epub/viewport_sniffing.hpp"
#include "zip/archive.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

constexpr std::size_t kViewportDocuments = 4;
constexpr std::string_view kDisplayOptions = "META-INF/com.apple.ibooks.display-options.xml";

bool opf_says_fixed(const XmlDocument& opf) {
  for (const xmlNode* meta : find_elements(opf.root(), "meta")) {
    if (attribute(meta, "name") == "fixed-layout" && attribute(meta, "content") == "true") return true;
  }
  return false;
}

bool display_options_file_says_fixed(const zip::Archive& archive) {
  const auto bytes = zip::read_entry(archive, kDisplayOptions, kMaxPackageDocumentBytes);
  return bytes && display_options_say_fixed(bytes_as_text(*bytes));
}

std::vector<std::string> first_content_documents(const nlohmann::json& reading_order) {
  std::vector<std::string> hrefs;
  if (!reading_order.is_array()) return hrefs;
  for (const auto& link : reading_order) {
    if (hrefs.size() == kViewportDocuments) break;
    if (!link.is_object()) continue;
    const auto href = link.find("href");
    if (href != link.end() && href->is_string()) hrefs.push_back(clean_href(href->get_ref<const std::string&>()));
  }
  return hrefs;
}

bool viewports_say_fixed(const nlohmann::json& reading_order, const zip::Archive& archive) {
  const auto documents = first_content_documents(reading_order);
  std::size_t matching = 0;
  for (const std::string& href : documents) {
    const auto head = read_entry_head(archive, href, kViewportSniffBytes);
    if (head && has_fixed_viewport(*head)) ++matching;
  }
  return viewports_decide_fixed(documents.size(), matching);
}

}  // namespace

std::optional<std::string> rendition_layout(const XmlDocument& opf) {
  for (const xmlNode* meta : find_elements(opf.root(), "meta")) {
    if (attribute(meta, "property") != "rendition:layout") continue;
    const std::string value = first_child_text(meta);
    if (value == "reflowable") return "reflowable";
    if (value == "pre-paginated") return "fixed";
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> detect_fixed_layout(const XmlDocument& opf, const nlohmann::json& reading_order,
                                               const zip::Archive& archive) {
  if (opf_says_fixed(opf) || display_options_file_says_fixed(archive) || viewports_say_fixed(reading_order, archive)) {
    return "fixed";
  }
  return std::nullopt;
}

}  // namespace pubcore::epub
