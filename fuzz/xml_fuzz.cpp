// The XML layer over any bytes: parsing under the document rules, the tree walks, the table-of-contents
// walks of navigation documents and NCX files, and the DTBook conversion.

#include <cstdint>
#include <string_view>

#include "epub/toc.hpp"
#include "epub/xml.hpp"
#include "formats/dtbook_to_xhtml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = pubcore::epub::parse_xml(text)) {
    const auto nodes = pubcore::epub::all_nodes(*doc);
    for (const xmlNode* node : nodes) {
      (void)pubcore::epub::attribute(node, "id");
      (void)pubcore::epub::first_child_text(node);
    }
    (void)pubcore::epub::element_text(doc->root());
    (void)pubcore::epub::element_by_id(nodes, "x");
  }
  if (auto toc = pubcore::epub::parse_nav_toc(text, "OEBPS")) (void)pubcore::epub::collect_toc_hrefs(*toc);
  if (auto toc = pubcore::epub::parse_ncx_toc(text, "")) (void)pubcore::epub::collect_toc_hrefs(*toc);
  (void)pubcore::formats::dtbook_to_xhtml(text, "title");
  return 0;
}
