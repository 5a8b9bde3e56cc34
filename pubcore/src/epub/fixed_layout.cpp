#include "epub/fixed_layout.hpp"

#include "epub/entry_head.hpp"
#include "epub/viewport_sniffing.hpp"
#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "text/unicode_scan.hpp"
#include "zip/archive.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

constexpr std::size_t kViewportDocuments = 4;
constexpr std::string_view kDisplayOptions = "META-INF/com.apple.ibooks.display-options.xml";

bool display_options_file_says_fixed(const zip::Archive& archive) {
  const auto bytes = zip::read_entry(archive, kDisplayOptions, model::kMaxPackageDocumentBytes);
  return bytes && display_options_say_fixed(text::bytes_as_text(*bytes));
}

std::vector<std::string> first_content_documents(const nlohmann::json& reading_order) {
  std::vector<std::string> hrefs;
  if (!reading_order.is_array()) return hrefs;
  for (const auto& link : reading_order) {
    if (hrefs.size() == kViewportDocuments) break;
    if (!link.is_object()) continue;
    const auto href = link.find("href");
    if (href != link.end() && href->is_string())
      hrefs.push_back(model::clean_href(href->get_ref<const std::string&>()));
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

bool opf_says_fixed(const xml::XmlDocument& opf) {
  for (const xmlNode* meta : xml::find_elements(opf.root(), "meta")) {
    if (xml::attribute(meta, "name") == "fixed-layout" && xml::attribute(meta, "content") == "true") return true;
  }
  return false;
}

std::optional<std::string> rendition_layout(const xml::XmlDocument& opf) {
  for (const xmlNode* meta : xml::find_elements(opf.root(), "meta")) {
    if (xml::attribute(meta, "property") != "rendition:layout") continue;
    const std::string value = xml::first_child_text(meta);
    if (value == "reflowable") return "reflowable";
    if (value == "pre-paginated") return "fixed";
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> detect_fixed_layout(bool opf_fixed_meta, const nlohmann::json& reading_order,
                                               const zip::Archive& archive) {
  if (opf_fixed_meta || display_options_file_says_fixed(archive) || viewports_say_fixed(reading_order, archive)) {
    return "fixed";
  }
  return std::nullopt;
}

}  // namespace pubcore::epub
