/*
 * Pins how XML bytes become a tree and how the tree is then queried. Parsing comes first: the
 * encoding is settled from a byte order mark, the byte pattern or the declaration, and a DOCTYPE
 * with an internal subset is refused with a fixed error while one that just names an external DTD
 * is accepted. The lookup tests then take a parsed document and search it by local name, by id or
 * for text, ignoring namespaces. Results hold either a document or an error text, so tests check
 * for success before they touch the root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml.hpp"
#include "xml/xml_encoding.hpp"

using namespace pubcore::xml;

namespace {

// Returns the parse error as text in place of the content, so a table test can compare one string
// and a failure shows its reason in the output.
std::string root_text(const std::string& bytes) {
  auto doc = parse_xml(bytes);
  if (!doc) return "error: " + doc.error();
  return element_text(doc->root());
}

// Writes the low byte of each unit first, so U+D55C becomes 5C D5. With bom set, FF FE goes in
// front.
std::string utf16le(std::u16string_view s, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The same with the high byte first: U+D55C becomes D5 5C, and the mark is FE FF.
std::string utf16be(std::u16string_view s, bool bom) {
  std::string out = bom ? std::string("\xFE\xFF", 2) : std::string();
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

}  // namespace

// Refusal depends on the subset's brackets, not on what they hold: even an empty [] is refused. A
// bracket inside a quoted identifier, as in "a[b].dtd", does not count, so looking for the
// character alone would turn away a valid document.
TEST(XmlDoctype, ExternalIgnoredInternalSubsetRefused) {
  struct Case {
    const char* name;
    std::string doc;
    bool parses;
  };
  const std::string body = "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><x>ok</x></ncx>";
  const std::vector<Case> cases = {
      {"none", "<?xml version=\"1.0\"?>" + body, true},
      {"public id",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
       "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n" + body,
       true},
      {"html5", "<!DOCTYPE html>" + body, true},
      {"after comment", "<!-- c --><?pi x?>\n<!DOCTYPE ncx SYSTEM \"a[b].dtd\">" + body, true},
      {"internal subset", "<!DOCTYPE ncx [<!ENTITY e \"x\">]>" + body, false},
      {"empty internal subset", "<!DOCTYPE ncx []>" + body, false},
      {"external plus internal", "<!DOCTYPE ncx SYSTEM \"n.dtd\" [<!ELEMENT ncx ANY>]>" + body, false},
      {"billion laughs",
       "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><lolz>&lol2;</lolz>", false},
  };
  for (const auto& c : cases) {
    auto doc = parse_xml(c.doc);
    EXPECT_EQ(doc.has_value(), c.parses) << c.name;
    if (doc) {
      EXPECT_EQ(element_text(doc->root()), "ok") << c.name;
      // An accepted DOCTYPE must leave no DTD node behind in the libxml2 tree.
      EXPECT_EQ(xmlGetIntSubset(doc->get()), nullptr) << c.name;
    } else {
      // Comparing the exact error separates a refused DTD from an ordinary syntax error, which
      // would also leave no document.
      EXPECT_EQ(doc.error(), kXmlDtdError) << c.name;
    }
  }
}

// Byte order marks, a declaration or a change of encoding in front must not hide the subset from
// the check. The last case is the counterpart: two marks before a harmless DOCTYPE still parse, so
// the marks are not themselves the ground for refusal.
TEST(XmlDoctype, InternalSubsetRefusedWhateverStandsBeforeIt) {
  const std::string bom = "\xEF\xBB\xBF";
  // Expands to just four copies of "lol", twelve characters, so a limit on expanded size would not
  // catch it; the subset itself has to be the reason.
  const std::string laughs =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]><lolz>&lol2;</lolz>";
  const std::string external = "<!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><x>&xxe;</x>";
  const std::string usual = "<!DOCTYPE x SYSTEM \"x.dtd\"><x>ok</x>";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    const char* name;
    std::string doc;
    bool parses;
  };
  const std::vector<Case> cases = {
      {"billion laughs", laughs, false},
      {"billion laughs, one mark", bom + laughs, false},
      {"billion laughs, two marks", bom + bom + laughs, false},
      {"billion laughs, two marks and a declaration", bom + bom + decl + laughs, false},
      {"external entity", external, false},
      {"external entity, two marks", bom + bom + external, false},
      {"external entity, two marks and a declaration", bom + bom + decl + "\n" + external, false},
      {"external entity, utf-16 with a mark in the text", utf16le(u"\uFEFF<!DOCTYPE x [<!ENTITY e SYSTEM \"f\">]><x>&e;</x>", true), false},
      {"usual doctype, two marks", bom + bom + usual, true},
  };
  for (const auto& c : cases) {
    auto doc = parse_xml(c.doc);
    EXPECT_EQ(doc.has_value(), c.parses) << c.name;
    if (doc) {
      EXPECT_EQ(element_text(doc->root()), "ok") << c.name;
    } else {
      EXPECT_EQ(doc.error(), kXmlDtdError) << c.name;
    }
  }
}

TEST(XmlRules, EntitiesNeverExpandedFromOutside) {
  // An external DTD is never loaded, so an entity it would declare stays unresolved instead of fetched.
  auto doc = parse_xml("<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><x>a&ext;b</x>");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  // The unresolved reference adds nothing to the text: "a", then &ext;, then "b" reads as "ab".
  EXPECT_EQ(element_text(doc->root()), "ab");
  // Without a DOCTYPE an unknown entity is a plain error; predefined and character references work.
  EXPECT_FALSE(parse_xml("<x>&nbsp;</x>").has_value());
  // The reference &#xD55C; comes back as the UTF-8 bytes ED 95 9C.
  EXPECT_EQ(root_text("<x>&lt;&#xD55C;&amp;</x>"), "<\xED\x95\x9C&");
}

TEST(XmlRules, MalformedAndTooDeep) {
  // Covers empty input, an unclosed element, a mismatched end tag, plain text and a second root
  // element. Each must give an error with some text in it.
  for (const std::string bad : {"", "<a>", "<a></b>", "not xml", "<a/><b/>"}) {
    auto doc = parse_xml(bad);
    ASSERT_FALSE(doc.has_value()) << bad;
    EXPECT_FALSE(doc.error().empty());
  }
  // Both documents are well formed, so nesting depth is the one reason to refuse the first. The
  // limit lies somewhere from 100 levels, which must pass, up to below 5000.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  EXPECT_FALSE(parse_xml(deep).has_value());
  std::string fine;
  for (int i = 0; i < 100; ++i) fine += "<a>";
  for (int i = 0; i < 100; ++i) fine += "</a>";
  EXPECT_TRUE(parse_xml(fine).has_value());
}

// Expected text is UTF-8 whatever the input was: U+D55C gives ED 95 9C and U+00E9 gives C3 A9. A
// declaration that can be read as ASCII cannot stand in UTF-16 data, so that claim is overruled
// and the bytes are taken as UTF-8, as they are for an unknown label.
TEST(XmlEncoding, ByteOrderMarkAndDeclaration) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::u16string doc16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>\uD55C\u00E9</t>";
  const std::vector<Case> cases = {
      {"plain utf-8", "<t>\xED\x95\x9C</t>", "\xED\x95\x9C"},
      {"utf-8 bom", "\xEF\xBB\xBF<t>\xED\x95\x9C</t>", "\xED\x95\x9C"},
      {"malformed utf-8 replaced", "<t>a\xFF" "b</t>", "a\xEF\xBF\xBD" "b"},
      {"utf-16le bom", utf16le(doc16, true), "\xED\x95\x9C\xC3\xA9"},
      {"utf-16be bom", utf16be(doc16, true), "\xED\x95\x9C\xC3\xA9"},
      {"utf-16le without bom", utf16le(doc16, false), "\xED\x95\x9C\xC3\xA9"},
      {"euc-kr declared", "<?xml version=\"1.0\" encoding=\"euc-kr\"?><t>\xC7\xD1</t>", "\xED\x95\x9C"},
      {"cp949 label", "<?xml version='1.0' encoding = 'ks_c_5601-1987' ?><t>\xC7\xD1</t>", "\xED\x95\x9C"},
      {"latin1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xE9</t>", "\xC3\xA9"},
      {"utf-16 claimed in ascii", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>\xC3\xA9</t>", "\xC3\xA9"},
      {"unknown label is utf-8", "<?xml version=\"1.0\" encoding=\"x-nothing\"?><t>\xC3\xA9</t>", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(root_text(c.bytes), c.text) << c.name;
}

// The value is returned in the case it was written in, and an empty result means none was
// declared. An encoding attribute on an element or in an xml-stylesheet instruction does not
// count, though the latter also starts with "<?xml".
TEST(XmlEncoding, DeclaredEncodingValue) {
  EXPECT_EQ(declared_xml_encoding("<?xml version=\"1.0\" encoding=\"EUC-KR\"?><a/>"), "EUC-KR");
  EXPECT_EQ(declared_xml_encoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), "");
  EXPECT_EQ(declared_xml_encoding("<?xml-stylesheet encoding=\"x\"?>"), "");
  EXPECT_EQ(declared_xml_encoding("<a/>"), "");
}

TEST(XmlLookup, LocalNamesInAnyNamespace) {
  auto doc = parse_xml(
      "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" xmlns:x=\"urn:x\">"
      "<opf:manifest><opf:item id=\"a\" x:href=\"one\" href=\"two\"/><item id=\"b\"/></opf:manifest>"
      "<spine/></opf:package>");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  // Matches both opf:item and the unprefixed item, which is in no namespace, and searches below
  // the direct children: both sit inside the manifest.
  const auto items = find_elements(doc->root(), "item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(namespace_uri(items[0]), "http://www.idpf.org/2007/opf");
  EXPECT_EQ(namespace_uri(items[1]), "");
  EXPECT_EQ(attribute(items[0], "href"), "one");  // the first attribute of that local name counts
  EXPECT_EQ(attribute(items[1], "href"), std::nullopt);
  EXPECT_EQ(find_element(*doc, "package"), doc->root());
  EXPECT_EQ(local_name(find_element(*doc, "spine")), "spine");
  EXPECT_EQ(find_element(*doc, "nothing"), nullptr);
  // Counts direct children, here manifest and spine; the two items lie one level deeper.
  EXPECT_EQ(child_elements(doc->root()).size(), 2u);
  EXPECT_EQ(child_elements(doc->root(), "spine").size(), 1u);
}

// element_text joins the text of all descendants and trims the ends, but keeps inner white space
// such as the line break before "three". first_child_text looks at the first child node alone, so
// in p it stops before <b> and gives "one". A CDATA section counts as text, and its markup stays
// literal.
TEST(XmlLookup, Texts) {
  auto doc = parse_xml(
      "<r><p> one <b>two</b>\n three </p><q><i>x</i> y</q><c><![CDATA[ <raw> ]]></c><e/></r>");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(element_text(find_element(*doc, "p")), "one two\n three");
  EXPECT_EQ(first_child_text(find_element(*doc, "p")), "one");
  EXPECT_EQ(first_child_text(find_element(*doc, "q")), "");  // first child is an element
  EXPECT_EQ(first_child_text(find_element(*doc, "c")), "<raw>");
  EXPECT_EQ(element_text(find_element(*doc, "e")), "");
  // Trimming follows Unicode white space, not just the ASCII blanks that XML itself defines.
  auto spaced = parse_xml("<t>\xE3\x80\x80 word\xC2\xA0</t>");  // ideographic space and no-break space
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(first_child_text(spaced->root()), "word");
}

// The search goes through a node list in document order and the first match wins: c also has the
// id "y" but comes after b. On d, id2 is a different name and plays no part.
TEST(XmlLookup, ElementById) {
  auto doc = parse_xml("<r><a id=\"x\"/><b xml:id=\"y\" id=\"z\"/><c id=\"y\"/><d id=\"q\" id2=\"y\"/></r>");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const auto nodes = all_nodes(*doc);
  EXPECT_EQ(local_name(element_by_id(nodes, "x")), "a");
  // xml:id has local name "id" and comes first on b, so b is found by "y" and not by "z".
  EXPECT_EQ(local_name(element_by_id(nodes, "y")), "b");
  EXPECT_EQ(element_by_id(nodes, "z"), nullptr);
  EXPECT_EQ(element_by_id(nodes, "nothing"), nullptr);
}
