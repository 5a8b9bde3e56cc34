/*
 * Extracts the title, the manifest items and the spine order from a parsed package document. The
 * item table keeps a list in document order next to an index from id to list position, and both
 * lookups consult the index, so an item displaced by a later one with the same id is not returned.
 * Spine references are turned into hrefs through that table, which must therefore be built from
 * the same document beforehand.
 */
#include "formats/daisy3_package.hpp"

#include "model/hrefs.hpp"

namespace pubcore::formats {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

ItemTable::ItemTable(const xml::XmlDocument& opf, std::string_view package_dir) {
  for (const xmlNode* node : xml::all_nodes(opf)) {
    if (!xml::is_element(node, "item")) continue;
    auto id = xml::attribute(node, "id");
    const auto href = xml::attribute(node, "href");
    auto media_type = xml::attribute(node, "media-type");
    // An incomplete item is skipped before the index is touched, so it cannot displace a complete
    // one with the same id.
    if (!id || !href || !media_type) continue;
    // The size before the push is the position the new item will get, and the id must be copied
    // here before the next line moves it. With id "a" at positions 0 and 2, the index ends at 2
    // and row 0 stays in the list unreferenced.
    by_id_[*id] = items_.size();
    items_.push_back({std::move(*id), model::resolve_href(package_dir, *href), std::move(*media_type)});
  }
}

const PackageItem* ItemTable::find(const std::string& id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &items_[it->second];
}

std::vector<std::string> ItemTable::hrefs_of_type(std::string_view media_type) const {
  std::vector<std::string> hrefs;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    // An item whose id a later item took over is no longer in the table.
    if (item.media_type == media_type && by_id_.at(item.id) == i) hrefs.push_back(item.href);
  }
  return hrefs;
}

std::string daisy3_title(const xml::XmlDocument& opf) {
  for (const xmlNode* node : xml::all_nodes(opf)) {
    // The search ends at the first title element whatever it contains; a later title with text is
    // not tried.
    if (node->type != XML_ELEMENT_NODE || !equals_ignoring_ascii_case(xml::local_name(node), "title")) continue;
    const xmlNode* first = node->children;
    const bool text_first = first != nullptr && (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE);
    return text_first ? xml::first_child_text(node) : "DAISY";
  }
  return "DAISY";
}

std::vector<std::string> dtbook_item_hrefs(const ItemTable& items) { return items.hrefs_of_type(kDtbookMediaType); }

std::vector<std::string> spine_item_hrefs(const xml::XmlDocument& opf, const ItemTable& items) {
  std::vector<std::string> hrefs;
  for (const xmlNode* node : xml::all_nodes(opf)) {
    if (!xml::is_element(node, "itemref")) continue;
    const auto idref = xml::attribute(node, "idref");
    if (!idref) continue;
    if (const auto* item = items.find(*idref)) hrefs.push_back(item->href);
  }
  return hrefs;
}

// Only the end of the name changes, so the result stays in the DTBook's directory and relative
// links copied from it still resolve. "a.xml" and "a.xml.xml" both give "a.converted.xhtml", a
// collision the caller's size count allows for.
std::string generated_href(std::string_view dtbook_href) {
  while (dtbook_href.ends_with(".xml")) dtbook_href.remove_suffix(4);
  return std::string(dtbook_href) + ".converted.xhtml";
}

}  // namespace pubcore::formats
