// The XML layer over any bytes: parsing under the document rules, the tree walks, the table-of-contents
// walks of navigation documents and NCX files, and the DTBook conversion.

#include <cstdint>
#include <string_view>

#include "epub/toc.hpp"
#include "formats/dtbook_to_xhtml.hpp"
#include "xml/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = pubcore::xml::parse_xml(text)) {
    const auto nodes = pubcore::xml::all_nodes(*doc);
    for (const xmlNode* node : nodes) {
      (void)pubcore::xml::attribute(node, "id");
      (void)pubcore::xml::first_child_text(node);
    }
    (void)pubcore::xml::element_text(doc->root());
    (void)pubcore::xml::element_by_id(nodes, "x");
  }
  if (auto toc = pubcore::epub::parse_nav_toc(text, "OEBPS")) (void)pubcore::epub::collect_toc_hrefs(*toc);
  if (auto toc = pubcore::epub::parse_ncx_toc(text, "")) (void)pubcore::epub::collect_toc_hrefs(*toc);
  (void)pubcore::formats::dtbook_to_xhtml(text, "title");
  return 0;
}
