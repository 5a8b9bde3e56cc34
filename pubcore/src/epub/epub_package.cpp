#include "epub/epub_package.hpp"

#include <array>

#include "model/hrefs.hpp"
#include "model/limits.hpp"

namespace pubcore::epub {
namespace {

using nlohmann::json;

// Types every reading system supports; any other type wants a fallback.
constexpr std::array<std::string_view, 15> kNativeMediaTypes = {
    "text/html", "application/xhtml+xml", "text/css", "text/javascript", "application/javascript",
    "image/gif", "image/png", "image/jpeg", "image/webp", "image/avif", "image/svg+xml",
    "application/pls+xml", "application/smil+xml", "application/x-dtbncx+xml", "application/vnd.ms-opentype"};
constexpr std::array<std::string_view, 4> kNativeMediaPrefixes = {"audio/", "video/", "font/", "application/font"};
constexpr std::string_view kNcxMediaType = "application/x-dtbncx+xml";

bool is_text_node(const xmlNode* node) {
  return node && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

// Whether a whitespace-separated attribute value holds the token.
bool has_token(const std::optional<std::string>& value, std::string_view token) {
  if (!value) return false;
  std::string_view rest = *value;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t\n\r\f");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \t\n\r\f"), rest.size());
    if (rest.substr(0, end) == token) return true;
    rest.remove_prefix(end);
  }
  return false;
}

bool is_html_type(std::string_view type) { return type == "text/html" || type == "application/xhtml+xml"; }

bool is_image_cover_type(std::string_view type) { return type.size() >= 6 && type.starts_with("image/"); }

const ManifestItem* cover_item_by_properties(const xml::XmlDocument& opf, const PackageItems& items) {
  for (const xmlNode* item : xml::find_elements(opf.root(), "item")) {
    if (!has_token(xml::attribute(item, "properties"), "cover-image")) continue;
    const auto id = xml::attribute(item, "id");
    return id ? items.find(*id) : nullptr;
  }
  return nullptr;
}

const ManifestItem* cover_item_by_meta(const xml::XmlDocument& opf, const PackageItems& items,
                                       std::string_view opf_dir) {
  for (const xmlNode* meta : xml::find_elements(opf.root(), "meta")) {
    if (xml::attribute(meta, "name") != "cover") continue;
    const auto content = xml::attribute(meta, "content");
    if (!content) return nullptr;
    if (const ManifestItem* item = items.find(*content)) return item;
    const std::string href = model::resolve_href(opf_dir, *content);
    for (const std::string& id : items.ids) {
      const ManifestItem& item = items.items.at(id);
      if (item.href == href) return &item;
    }
    return nullptr;
  }
  return nullptr;
}

const ManifestItem* cover_item_by_id(const PackageItems& items) {
  if (const ManifestItem* item = items.find("cover-image")) return item;
  return items.find("cover");
}

}  // namespace

const ManifestItem* PackageItems::find(const std::string& id) const {
  const auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

std::optional<std::string> metadata_text(const xml::XmlDocument& opf, std::string_view local) {
  const xmlNode* element = xml::find_element(opf, local);
  if (!element || !is_text_node(element->children)) return std::nullopt;
  return xml::first_child_text(element);
}

PackageMetadata read_package_metadata(const xml::XmlDocument& opf) {
  PackageMetadata meta;
  meta.title = metadata_text(opf, "title").value_or("Untitled");
  meta.language = metadata_text(opf, "language").value_or("en");
  meta.identifier = metadata_text(opf, "identifier").value_or("");
  meta.creator = metadata_text(opf, "creator");
  if (const xmlNode* spine = xml::find_element(opf, "spine")) {
    const auto direction = xml::attribute(spine, "page-progression-direction");
    if (direction == "ltr" || direction == "rtl") meta.reading_progression = direction;
  }
  return meta;
}

std::string normalize_oeb1_media_type(std::string_view media_type) {
  if (media_type == "text/x-oeb1-css") return "text/css";
  if (media_type == "text/x-oeb1-document") return "application/xhtml+xml";
  return std::string(media_type);
}

bool is_foreign_media_type(std::string_view media_type) {
  for (std::string_view native : kNativeMediaTypes) {
    if (media_type == native) return false;
  }
  for (std::string_view prefix : kNativeMediaPrefixes) {
    if (media_type.starts_with(prefix)) return false;
  }
  return true;
}

PackageItems read_package_items(const xml::XmlDocument& opf, std::string_view opf_dir) {
  PackageItems result;
  for (const xmlNode* element : xml::find_elements(opf.root(), "item")) {
    const auto id = xml::attribute(element, "id");
    const auto href = xml::attribute(element, "href");
    const auto media_type = xml::attribute(element, "media-type");
    if (!id || !href || !media_type) continue;
    ManifestItem item{model::resolve_href(opf_dir, *href), normalize_oeb1_media_type(*media_type)};
    if (has_token(xml::attribute(element, "properties"), "nav")) result.nav_href = item.href;
    if (!result.items.contains(*id)) result.ids.push_back(*id);
    result.items[*id] = std::move(item);
    if (const auto fallback = xml::attribute(element, "fallback")) result.fallbacks[*id] = *fallback;
  }
  return result;
}

std::optional<std::string> choose_cover_href(const xml::XmlDocument& opf, const PackageItems& items,
                                             std::string_view opf_dir) {
  // The first rule that names an item decides, even when that item is no image.
  const ManifestItem* item = cover_item_by_properties(opf, items);
  if (!item) item = cover_item_by_meta(opf, items, opf_dir);
  if (!item) item = cover_item_by_id(items);
  if (!item || !is_image_cover_type(item->media_type)) return std::nullopt;
  return item->href;
}

std::optional<std::string> find_ncx_href(const xml::XmlDocument& opf, const PackageItems& items) {
  if (const xmlNode* spine = xml::find_element(opf, "spine")) {
    if (const auto toc = xml::attribute(spine, "toc")) {
      if (const ManifestItem* item = items.find(*toc)) return item->href;
    }
  }
  for (const std::string& id : items.ids) {
    const ManifestItem& item = items.items.at(id);
    if (item.media_type == kNcxMediaType) return item.href;
  }
  return std::nullopt;
}

json link_object(const std::string& href, std::string_view type, const std::optional<std::string>& cover_href) {
  json link = {{"href", href}, {"type", type}};
  if (cover_href && *cover_href == href) link["rel"] = "cover";
  return link;
}

std::expected<ReadingOrder, std::string> spine_reading_order(const xml::XmlDocument& opf, const PackageItems& items,
                                                             const std::optional<std::string>& cover_href) {
  ReadingOrder order;
  auto wants_fallback = [](const ManifestItem& item) {
    return !is_html_type(item.media_type) && !item.media_type.starts_with("image/");
  };
  for (const xmlNode* itemref : xml::find_elements(opf.root(), "itemref")) {
    const auto idref = xml::attribute(itemref, "idref");
    if (!idref) continue;
    const std::string current = items.follow_fallbacks(*idref, wants_fallback);
    const ManifestItem* item = items.find(current);
    if (!item) continue;
    // An itemref naming its item directly repeats it; one reached through a fallback does not.
    const bool placed = !order.hrefs.insert(item->href).second;
    if (placed && current != *idref) continue;
    if (order.links.size() == model::kMaxReadingOrderItems) return std::unexpected(model::kTooLongReadingOrder);
    order.links.push_back(link_object(item->href, item->media_type, cover_href));
  }
  return order;
}

json package_resources(const PackageItems& items, const ReadingOrder& order,
                       const std::optional<std::string>& cover_href) {
  json resources = json::array();
  for (const std::string& id : items.ids) {
    const ManifestItem& item = items.items.at(id);
    if (!order.contains(item.href)) resources.push_back(link_object(item.href, item.media_type, cover_href));
  }
  return resources;
}

}  // namespace pubcore::epub
