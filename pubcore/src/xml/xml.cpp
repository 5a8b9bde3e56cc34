/*
 * Parses XML bytes into a libxml2 tree and offers searches over it. parse_xml() converts the input
 * to UTF-8, installs handlers that stop the parser at a refused DOCTYPE, parses, and removes any
 * DTD node left in the tree. The subtree searches share walk(), which steps in document order
 * without recursion. Nodes and string views handed out point into the tree that XmlDocument owns,
 * so they are valid only while that document lives.
 */
#include "xml/xml.hpp"

#include <climits>
#include <mutex>

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include "text/white_space.hpp"
#include "xml/xml_encoding.hpp"

namespace pubcore::xml {
namespace {

// The internal subset is what can declare entities (and so entity loops and external entities), so a
// document whose DOCTYPE opens one is refused. The parser itself says where its DOCTYPE stands, whatever
// came before it (byte-order marks, comments, processing instructions): when it reports the declaration,
// its input stands on the "[" of an internal subset if there is one. Declarations reported any other way
// are refused too. Parsing stops at once, before any declaration is taken in.
struct DoctypeGuard {
  bool refused = false;
};

void refuse(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  // The flag lets parse_xml() tell a refusal from an ordinary syntax error, since a stopped parser
  // looks like a failed one.
  static_cast<DoctypeGuard*>(ctxt->_private)->refused = true;
  xmlStopParser(ctxt);
}

void on_internal_subset(void* ctx, const xmlChar* name, const xmlChar* external_id, const xmlChar* system_id) {
  const auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
  const xmlParserInput* input = ctxt->input;
  if (input && input->cur && input->cur < input->end && *input->cur == '[') return refuse(ctx);
  // Without an internal subset the default handler runs and records the DTD node, which
  // parse_xml() takes out again after parsing.
  xmlSAX2InternalSubset(ctx, name, external_id, system_id);
}

void on_entity_decl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { refuse(ctx); }
void on_element_decl(void* ctx, const xmlChar*, int, xmlElementContent*) { refuse(ctx); }
void on_attribute_decl(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*, xmlEnumeration* tree) {
  xmlFreeEnumeration(tree);  // the handler owns it
  refuse(ctx);
}
void on_notation_decl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
void on_unparsed_entity_decl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  refuse(ctx);
}

// Has to run after the context is created and before it reads anything. The context keeps a bare
// pointer to `guard`, so the guard must stay alive until parsing ends.
void guard_doctype(xmlParserCtxt* ctxt, DoctypeGuard& guard) {
  ctxt->_private = &guard;
  xmlSAXHandler* sax = ctxt->sax;
  sax->internalSubset = on_internal_subset;
  sax->entityDecl = on_entity_decl;
  sax->elementDecl = on_element_decl;
  sax->attributeDecl = on_attribute_decl;
  sax->notationDecl = on_notation_decl;
  sax->unparsedEntityDecl = on_unparsed_entity_decl;
}

// No network, no DTD loading or validation (none of the DTD options), no entity substitution; errors
// are collected, not printed. CDATA becomes plain text. The encoding was settled before parsing.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;

// Call it while the context still exists, because the message belongs to the context. libxml2 ends
// its messages with a newline, which is cut off here.
std::string parser_error_text(xmlParserCtxt* ctxt) {
  const xmlError* error = xmlCtxtGetLastError(ctxt);
  if (!error || !error->message) return "XML parse error";
  std::string_view message = error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.remove_suffix(1);
  return "XML parse error at line " + std::to_string(error->line) + ": " + std::string(message);
}

// libxml2 uses null for absent strings, and a string_view must not be built from null, so null
// becomes an empty view.
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

bool is_text(const xmlNode* node) { return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE; }

// Next node in document order within the subtree at `top`. Entity references are not entered: their
// children belong to the entity's declaration.
const xmlNode* next_in_subtree(const xmlNode* node, const xmlNode* top) {
  if (node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_ATTRIBUTE_NODE) {
    return node->children;
  }
  // Climbs until some ancestor has a next sibling, but never past `top`, so siblings of `top` stay
  // out. For A holding B (with child C) and D, the order is A, B, C, D: from C the climb reaches B
  // and moves to D, and from D it reaches A and ends.
  while (node && node != top) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

// Calls `visit` on `from` and then on its descendants until it returns false. A null `from` visits
// nothing, so searches starting from a missing root come back empty.
template <typename Visit>
void walk(const xmlNode* from, Visit&& visit) {
  for (const xmlNode* node = from; node; node = next_in_subtree(node, from)) {
    if (!visit(node)) return;
  }
}

}  // namespace

const xmlNode* XmlDocument::root() const { return xmlDocGetRootElement(doc_.get()); }

std::expected<XmlDocument, std::string> parse_xml(std::string_view bytes) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  const std::string text = xml_bytes_to_utf8(bytes);
  // The parser takes its length as an int, so a longer text has to be refused before the cast
  // below.
  if (text.size() > INT_MAX) return std::unexpected(std::string("XML document too large"));

  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
  if (!ctxt) return std::unexpected(std::string("XML parser unavailable"));
  DoctypeGuard guard;
  guard_doctype(ctxt.get(), guard);
  // The text is already UTF-8. Naming that encoding here, with XML_PARSE_IGNORE_ENC set, keeps a
  // declaration such as encoding="euc-kr" from having the text decoded a second time.
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  kParseOptions);
  // Checked before the null test, so a refused document reports kXmlDtdError and not the parser's
  // own message. xmlFreeDoc accepts null, so it does not matter whether a partial tree came back.
  if (guard.refused) {
    xmlFreeDoc(doc);
    return std::unexpected(std::string(kXmlDtdError));
  }
  if (!doc) return std::unexpected(parser_error_text(ctxt.get()));
  // From here `result` owns the tree and frees it.
  XmlDocument result(doc);
  // A declaration naming an external DTD is ignored: it was never loaded, and the tree drops it.
  if (xmlDtd* dtd = xmlGetIntSubset(doc)) {
    // Unlinking comes first because xmlFreeDtd does not detach the node, and the document would be
    // left pointing at freed memory.
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
    xmlFreeDtd(dtd);
  }
  return result;
}

std::expected<XmlDocument, std::string> parse_xml(std::span<const std::uint8_t> bytes) {
  return parse_xml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string_view local_name(const xmlNode* node) {
  // The type test matters because libxml2 also gives text and comment nodes a name of its own,
  // which must not pass for an element name.
  if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)) return {};
  return view(node->name);
}

std::string_view namespace_uri(const xmlNode* node) {
  if (!node || node->type != XML_ELEMENT_NODE || !node->ns) return {};
  return view(node->ns->href);
}

bool is_element(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

bool is_element(const xmlNode* node, std::string_view local) { return is_element(node) && view(node->name) == local; }

std::optional<std::string> attribute(const xmlNode* element, std::string_view local) {
  if (!is_element(element)) return std::nullopt;
  for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
    // The prefix is not part of attr->name, so xml:id matches "id" just as a plain id does, and
    // whichever stands first wins.
    if (view(attr->name) != local) continue;
    // Returns an allocated copy that has to be released with xmlFree once it is in `out`. An
    // attribute with an empty value gives an empty string, not nullopt.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attr));
    std::string out(view(value));
    xmlFree(value);
    return out;
  }
  return std::nullopt;
}

std::vector<const xmlNode*> subtree_nodes(const xmlNode* from) {
  std::vector<const xmlNode*> nodes;
  walk(from, [&](const xmlNode* node) {
    nodes.push_back(node);
    return true;
  });
  return nodes;
}

std::vector<const xmlNode*> all_nodes(const XmlDocument& doc) {
  std::vector<const xmlNode*> nodes;
  // Starts at the document's own children, so comments and processing instructions before or after
  // the document element are included.
  for (const xmlNode* top = doc.get()->children; top; top = top->next) {
    const auto part = subtree_nodes(top);
    nodes.insert(nodes.end(), part.begin(), part.end());
  }
  return nodes;
}

const xmlNode* find_element(const xmlNode* from, std::string_view local) {
  const xmlNode* found = nullptr;
  walk(from, [&](const xmlNode* node) {
    if (is_element(node, local)) found = node;
    // Returning false at the first match ends the walk.
    return found == nullptr;
  });
  return found;
}

const xmlNode* find_element(const XmlDocument& doc, std::string_view local) {
  return find_element(doc.root(), local);
}

std::vector<const xmlNode*> find_elements(const xmlNode* from, std::string_view local) {
  std::vector<const xmlNode*> found;
  walk(from, [&](const xmlNode* node) {
    if (is_element(node, local)) found.push_back(node);
    // The walk goes on after a match, so a matching element nested inside another is found as
    // well.
    return true;
  });
  return found;
}

std::vector<const xmlNode*> child_elements(const xmlNode* parent) {
  std::vector<const xmlNode*> out;
  // A null or non-element parent gives an empty list.
  if (!is_element(parent)) return out;
  for (const xmlNode* child = parent->children; child; child = child->next) {
    if (is_element(child)) out.push_back(child);
  }
  return out;
}

std::vector<const xmlNode*> child_elements(const xmlNode* parent, std::string_view local) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* child : child_elements(parent)) {
    if (local_name(child) == local) out.push_back(child);
  }
  return out;
}

std::string first_child_text(const xmlNode* element) {
  // Only the very first child counts: <p><b>x</b>y</p> gives an empty string here, while
  // element_text() gives "xy".
  if (!is_element(element) || !element->children || !is_text(element->children)) return {};
  return std::string(text::trim_white_space(view(element->children->content)));
}

std::string element_text(const xmlNode* element) {
  std::string joined;
  if (!element) return joined;
  walk(element, [&](const xmlNode* node) {
    // Pieces are joined untrimmed so that spaces between them survive: <p> a <b>b</b> </p> gives
    // "a b". Attribute values are not walked, and an entity reference node adds nothing.
    if (is_text(node)) joined.append(view(node->content));
    return true;
  });
  return std::string(text::trim_white_space(joined));
}

const xmlNode* element_by_id(std::span<const xmlNode* const> nodes, std::string_view id) {
  for (const xmlNode* node : nodes) {
    // A missing attribute compares unequal to any string, so an empty `id` matches only an element
    // that really carries id="".
    if (is_element(node) && attribute(node, "id") == id) return node;
  }
  return nullptr;
}

}  // namespace pubcore::xml
