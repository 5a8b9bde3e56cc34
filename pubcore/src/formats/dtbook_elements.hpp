#pragma once
// How each DTBook element is written in XHTML.

#include <string_view>

namespace pubcore::formats {

struct DtbookMapping {
  enum class Kind { Element, Heading, List, Empty, Dropped };
  Kind kind = Kind::Element;
  std::string_view xhtml;  // the element written; unused for headings, lists and dropped elements
};

// The XHTML counterpart of a DTBook element by its local name; unknown names become div.
DtbookMapping dtbook_mapping(std::string_view local_name);

// level, level1 ... level6 and any longer name beginning with "level" open a deeper section.
constexpr bool is_level_element(std::string_view name) { return name.size() >= 5 && name.starts_with("level"); }

}  // namespace pubcore::formats
