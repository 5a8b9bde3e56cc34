#pragma once
// Reading the publication's XML documents by one set of rules: never the network, never external DTDs,
// no entity expansion, a capped nesting depth (the parser's default of 256), a document type declaration
// without an internal subset ignored and one with an internal subset refused. Elements and attributes are
// matched by local name in any namespace. How large a document may be read is the caller's bound
// (limits.hpp).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

namespace pubcore::xml {

inline constexpr std::string_view kXmlDtdError = "XML with DTD detected";

class XmlDocument {
 public:
  explicit XmlDocument(xmlDoc* doc) : doc_(doc) {}
  xmlDoc* get() const { return doc_.get(); }
  // The document element.
  const xmlNode* root() const;

 private:
  struct Free {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };
  std::unique_ptr<xmlDoc, Free> doc_;
};

// Parses a document from its bytes (encoding from a byte-order mark or the XML declaration, else UTF-8;
// malformed sequences replaced). Fails with the parser's error text, or kXmlDtdError.
std::expected<XmlDocument, std::string> parse_xml(std::string_view bytes);
std::expected<XmlDocument, std::string> parse_xml(std::span<const std::uint8_t> bytes);

// Local name of an element or attribute; empty for other nodes.
std::string_view local_name(const xmlNode* node);
// Namespace URI of an element; empty when it has none.
std::string_view namespace_uri(const xmlNode* node);
bool is_element(const xmlNode* node);
bool is_element(const xmlNode* node, std::string_view local);

// Value of the first attribute with this local name, in any namespace.
std::optional<std::string> attribute(const xmlNode* element, std::string_view local);

// Every node of the subtree at `from` (itself included) in document order.
std::vector<const xmlNode*> subtree_nodes(const xmlNode* from);
// Every node of the document in document order, the document element included.
std::vector<const xmlNode*> all_nodes(const XmlDocument& doc);

// First element with this local name in document order, the document element included.
const xmlNode* find_element(const XmlDocument& doc, std::string_view local);
const xmlNode* find_element(const xmlNode* from, std::string_view local);
// All such elements of the subtree at `from`, in document order.
std::vector<const xmlNode*> find_elements(const xmlNode* from, std::string_view local);

// Child elements, optionally only those with a local name.
std::vector<const xmlNode*> child_elements(const xmlNode* parent);
std::vector<const xmlNode*> child_elements(const xmlNode* parent, std::string_view local);

// The element's first child when it is a text node, trimmed of White_Space; empty otherwise.
std::string first_child_text(const xmlNode* element);
// All text nodes beneath the element joined in document order, trimmed only at both ends.
std::string element_text(const xmlNode* element);

// The first element of `nodes` whose first attribute with local name "id" has exactly this value.
const xmlNode* element_by_id(std::span<const xmlNode* const> nodes, std::string_view id);

}  // namespace pubcore::xml
