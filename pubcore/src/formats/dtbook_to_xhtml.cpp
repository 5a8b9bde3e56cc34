/*
 * Converts DTBook markup to XHTML by walking the parsed tree once and appending to a single
 * string. One function writes an element's tags and the other sends each child to it or writes the
 * child's text, so the two call each other down the tree. The depth passed along counts the
 * enclosing level elements and serves only to pick heading ranks. Text and attribute values pass
 * through the escaping helpers on their way out.
 */
#include "formats/dtbook_to_xhtml.hpp"

#include <algorithm>
#include <array>

#include "formats/dtbook_elements.hpp"
#include "xml/xml.hpp"

namespace pubcore::formats {
namespace {

// The only attributes carried over, always written in this order.
constexpr std::array<std::string_view, 7> kKeptAttributes{"id", "src", "alt", "href", "colspan", "rowspan", "lang"};

// Each input character is handled once, so the ampersands written here are not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c".
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Values are written between double quotes, so a double quote inside one would end it early; an
// apostrophe needs no such care.
void append_attribute_value(std::string& out, std::string_view value) {
  for (const char c : value) {
    if (c == '"') {
      out += "&quot;";
    } else {
      append_escaped(out, std::string_view(&c, 1));
    }
  }
}

std::string xhtml_name(const xmlNode* element, std::string_view name, const DtbookMapping& mapping, int depth) {
  switch (mapping.kind) {
    // A heading directly inside one level has depth 1 and becomes h1, inside two levels h2. The
    // clamp gives h1 to a heading outside every level and h6 to one nested seven deep.
    case DtbookMapping::Kind::Heading: return "h" + std::to_string(std::clamp(depth, 1, 6));
    // A missing type, or one other than exactly "ol", gives an unordered list.
    case DtbookMapping::Kind::List: return xml::attribute(element, "type") == "ol" ? "ol" : "ul";
    default: return std::string(mapping.xhtml.empty() ? name : mapping.xhtml);
  }
}

void convert_node(const xmlNode* node, std::string& out, int depth);

void convert_element(const xmlNode* element, std::string& out, int depth) {
  const auto name = xml::local_name(element);
  const auto mapping = dtbook_mapping(name);
  // Returning before anything is written leaves out the children as well.
  if (mapping.kind == DtbookMapping::Kind::Dropped) return;
  const auto xhtml = xhtml_name(element, name, mapping, depth);

  out += '<';
  out += xhtml;
  for (const auto kept : kKeptAttributes) {
    if (const auto value = xml::attribute(element, kept)) {
      out += ' ';
      out += kept;
      out += "=\"";
      append_attribute_value(out, *value);
      out += '"';
    }
  }
  // Renamed elements keep their origin for styling; book is simply the body.
  if (xhtml != name && name != "book") {
    // A sent element becomes a span with class "dtb-sent", while a p stays a p and gets no class.
    out += " class=\"dtb-";
    out += name;
    out += '"';
  }
  if (mapping.kind == DtbookMapping::Kind::Empty) {
    out += "/>";
    return;
  }
  out += '>';
  // Only the children count as deeper; the level element itself was handled at the outer depth.
  const int child_depth = is_level_element(name) ? depth + 1 : depth;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    convert_node(child, out, child_depth);
  }
  out += "</";
  out += xhtml;
  out += '>';
}

// The parser caps nesting depth, so this recursion stays shallow.
void convert_node(const xmlNode* node, std::string& out, int depth) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      if (node->content != nullptr) append_escaped(out, reinterpret_cast<const char*>(node->content));
      break;
    case XML_ELEMENT_NODE: convert_element(node, out, depth); break;
    default: break;  // comments, processing instructions
  }
}

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::expected<std::string, std::string> dtbook_to_xhtml(std::string_view dtbook, std::string_view title) {
  const auto doc = xml::parse_xml(dtbook);
  if (!doc) return std::unexpected("dtbook 파싱 실패: " + doc.error());
  const xmlNode* book = xml::find_element(*doc, "book");
  if (book == nullptr) return std::unexpected(std::string("dtbook에 book 요소 없음"));

  std::string out;
  // Room for the wrapper around the text; only a starting size, since the string still grows when
  // markup expands.
  out.reserve(dtbook.size() + 256);
  out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
  append_escaped(out, title);
  out += "</title></head>";
  // The table maps book to body, so this call writes the body tags too. Starting at depth 0 makes
  // headings in the outermost level h1.
  convert_element(book, out, 0);
  out += "</html>";
  return out;
}

}  // namespace pubcore::formats
