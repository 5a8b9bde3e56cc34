#pragma once
// The package document (OPF) of a DAISY 3 book: its title, its manifest items and its spine.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/xml.hpp"

namespace pubcore::formats {

inline constexpr std::string_view kDtbookMediaType = "application/x-dtbook+xml";
inline constexpr std::string_view kDtbNcxMediaType = "application/x-dtbncx+xml";

struct PackageItem {
  std::string id;
  std::string href;  // package path
  std::string media_type;
};

// Manifest items by id; of two items with one id the later stays, and iteration follows the document
// order of the items that stayed.
class ItemTable {
 public:
  ItemTable(const xml::XmlDocument& opf, std::string_view package_dir);
  const PackageItem* find(const std::string& id) const;
  // Hrefs of the items with exactly this media type, in document order.
  std::vector<std::string> hrefs_of_type(std::string_view media_type) const;

 private:
  std::vector<PackageItem> items_;
  std::unordered_map<std::string, std::size_t> by_id_;
};

// The first element named "title" in any letter case, when its first child is text (trimmed); else "DAISY".
std::string daisy3_title(const xml::XmlDocument& opf);

std::vector<std::string> dtbook_item_hrefs(const ItemTable& items);
// Hrefs of the items the spine names, in order; itemrefs naming no item are passed over.
std::vector<std::string> spine_item_hrefs(const xml::XmlDocument& opf, const ItemTable& items);

// text/book.xml -> text/book.converted.xhtml (every trailing ".xml" removed).
std::string generated_href(std::string_view dtbook_href);

}  // namespace pubcore::formats
