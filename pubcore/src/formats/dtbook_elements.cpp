/*
 * Decides which XHTML element stands for a DTBook element. Level names are tested first, then a
 * fixed table is searched from the top, and a name found in neither becomes a div. The answer is a
 * kind plus a name; for headings and lists the name is left blank, because the converter works it
 * out from section depth or from the type attribute.
 */
#include "formats/dtbook_elements.hpp"

#include <array>
#include <utility>

namespace pubcore::formats {
namespace {

using Kind = DtbookMapping::Kind;

struct Row {
  std::string_view dtbook;
  DtbookMapping mapping;
};

// For an ordinary element that needs only a name; despite how it reads, the name given may differ
// from the DTBook one, as in "book" to "body".
constexpr DtbookMapping same(std::string_view name) { return {Kind::Element, name}; }

// Names match exactly, including letter case. Several DTBook names may share one XHTML element,
// such as note and sidebar, which both become aside; the converter then records the original name
// in the class attribute. Dropped rows remove the element with everything inside it, whereas Empty
// rows still write a tag and its attributes but no children.
constexpr std::array kTable{
    Row{"book", same("body")},
    Row{"frontmatter", same("section")}, Row{"bodymatter", same("section")}, Row{"rearmatter", same("section")},
    Row{"hd", {Kind::Heading, ""}}, Row{"bridgehead", {Kind::Heading, ""}},
    Row{"doctitle", same("h1")},
    Row{"h1", same("h1")}, Row{"h2", same("h2")}, Row{"h3", same("h3")},
    Row{"h4", same("h4")}, Row{"h5", same("h5")}, Row{"h6", same("h6")},
    Row{"list", {Kind::List, ""}},
    Row{"ul", same("ul")}, Row{"ol", same("ol")}, Row{"li", same("li")},
    Row{"dl", same("dl")}, Row{"dt", same("dt")}, Row{"dd", same("dd")},
    Row{"table", same("table")}, Row{"thead", same("thead")}, Row{"tbody", same("tbody")},
    Row{"tfoot", same("tfoot")}, Row{"tr", same("tr")}, Row{"td", same("td")}, Row{"th", same("th")},
    Row{"col", same("col")}, Row{"colgroup", same("colgroup")},
    Row{"caption", same("figcaption")},
    Row{"imggroup", same("figure")},
    Row{"img", {Kind::Empty, "img"}}, Row{"br", {Kind::Empty, "br"}}, Row{"hr", {Kind::Empty, "hr"}},
    Row{"note", same("aside")}, Row{"annotation", same("aside")},
    Row{"sidebar", same("aside")}, Row{"prodnote", same("aside")},
    Row{"noteref", same("a")}, Row{"annoref", same("a")},
    Row{"sent", same("span")}, Row{"w", same("span")}, Row{"lic", same("span")},
    Row{"pagenum", same("span")}, Row{"linenum", same("span")},
    Row{"line", same("p")}, Row{"byline", same("p")}, Row{"dateline", same("p")},
    Row{"docauthor", same("p")}, Row{"covertitle", same("p")},
    Row{"poem", same("div")}, Row{"linegroup", same("div")}, Row{"epigraph", same("div")},
    Row{"p", same("p")}, Row{"q", same("q")}, Row{"a", same("a")}, Row{"em", same("em")},
    Row{"strong", same("strong")}, Row{"span", same("span")}, Row{"cite", same("cite")},
    Row{"code", same("code")}, Row{"samp", same("samp")}, Row{"abbr", same("abbr")},
    Row{"acronym", same("acronym")}, Row{"sub", same("sub")}, Row{"sup", same("sup")},
    Row{"kbd", same("kbd")}, Row{"bdo", same("bdo")}, Row{"dfn", same("dfn")}, Row{"pre", same("pre")},
    Row{"div", same("div")}, Row{"blockquote", same("blockquote")},
    Row{"head", {Kind::Dropped, ""}}, Row{"meta", {Kind::Dropped, ""}},
};

}  // namespace

// The returned name views string literals, not the argument, so it stays valid after the caller's
// string is gone.
DtbookMapping dtbook_mapping(std::string_view local_name) {
  if (is_level_element(local_name)) return same("section");
  for (const auto& row : kTable) {
    if (row.dtbook == local_name) return row.mapping;
  }
  // Falling back to div keeps the text of an unfamiliar element in the output, where dropping it
  // would lose content.
  return same("div");
}

}  // namespace pubcore::formats
