/*
 * Pins down the exact XHTML that dtbook_to_xhtml writes. Most cases pass through body_of, which
 * wraps a fragment in a minimal DTBook, converts it and cuts out what lies between the body tags,
 * so each case shows only its own input and output. Other tests cover the surrounding document,
 * the errors, encodings and deep nesting. escape_xml is tested by itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/dtbook_to_xhtml.hpp"

using pubcore::formats::dtbook_to_xhtml;
using pubcore::formats::escape_xml;

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";

// The head carries a title of its own. The converter takes its title from the argument instead,
// and this text must not turn up in the output.
std::string dtbook(const std::string& book_content) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\">"
         "<head><meta name=\"dc:Title\" content=\"Head title\"/></head><book>" +
         book_content + "</book></dtbook>";
}

// The converted body content, between <body> and </body>.
std::string body_of(const std::string& book_content) {
  const auto xhtml = dtbook_to_xhtml(dtbook(book_content), "T");
  // An error is returned as ordinary text, so the failed comparison in the caller prints the
  // reason.
  if (!xhtml) return "error: " + xhtml.error();
  const auto start = xhtml->find("<body>");
  const auto end = xhtml->rfind("</body>");
  if (start == std::string::npos || end == std::string::npos) return "no body: " + *xhtml;
  // 6 is the length of "<body>", so the result starts just after the tag.
  return xhtml->substr(start + 6, end - start - 6);
}

// Repeats the opening tag, then the inner text, then the closing tag: a count of 2 with "<level>"
// gives "<level><level>x</level></level>".
std::string nest(int count, const std::string& open_tag, const std::string& close_tag, const std::string& inner) {
  std::string open, close;
  for (int i = 0; i < count; ++i) {
    open += open_tag;
    close += close_tag;
  }
  return open + inner + close;
}

std::string nest_levels(int count, const std::string& inner) { return nest(count, "<level>", "</level>", inner); }

std::string nest_sections(int count, const std::string& inner) {
  return nest(count, "<section class=\"dtb-level\">", "</section>", inner);
}

}  // namespace

TEST(DtbookToXhtml, WritesDocumentAroundBook) {
  const auto xhtml = dtbook_to_xhtml(dtbook("<bodymatter><p>x</p></bodymatter>"), "A & <B>");
  ASSERT_TRUE(xhtml) << xhtml.error();
  // Compares the whole document, so a change in whitespace or attribute order shows up here.
  EXPECT_EQ(*xhtml, std::string(kHeader) +
                        "A &amp; &lt;B&gt;</title></head><body><section class=\"dtb-bodymatter\"><p>x</p></section>"
                        "</body></html>");
  // Only the line feed after the declaration is added.
  EXPECT_EQ(std::count(xhtml->begin(), xhtml->end(), '\n'), 1);
}

TEST(DtbookToXhtml, ConvertsElementByElement) {
  struct Case {
    std::string dtbook;
    std::string xhtml;
  };
  // A heading's rank is its depth in level elements, from h1 up to h6: two levels give h2 and
  // seven still give h6. A doctitle is h1 at any depth, and an h3 in the source stays h3. Elements
  // with no counterpart become a div with a "dtb-" class, except that names starting with "level"
  // become sections.
  const Case cases[] = {
      {"<level1><hd>H</hd><p>t</p></level1>",
       "<section class=\"dtb-level1\"><h1 class=\"dtb-hd\">H</h1><p>t</p></section>"},
      {"<bodymatter><hd>H</hd></bodymatter>", "<section class=\"dtb-bodymatter\"><h1 class=\"dtb-hd\">H</h1></section>"},
      {nest_levels(2, "<hd>x</hd>"), nest_sections(2, "<h2 class=\"dtb-hd\">x</h2>")},
      {nest_levels(7, "<hd>x</hd>"), nest_sections(7, "<h6 class=\"dtb-hd\">x</h6>")},
      {nest_levels(3, "<bridgehead>b</bridgehead>"), nest_sections(3, "<h3 class=\"dtb-bridgehead\">b</h3>")},
      {nest_levels(3, "<doctitle>d</doctitle>"), nest_sections(3, "<h1 class=\"dtb-doctitle\">d</h1>")},
      {"<h3>x</h3>", "<h3>x</h3>"},
      {"<pagenum page=\"normal\" id=\"p1\">1</pagenum>", "<span id=\"p1\" class=\"dtb-pagenum\">1</span>"},
      {"<img alt=\"a\" src=\"i.png\" id=\"i\" width=\"3\"/>", "<img id=\"i\" src=\"i.png\" alt=\"a\"/>"},
      {"<list type=\"ol\"><li>1</li></list>", "<ol class=\"dtb-list\"><li>1</li></ol>"},
      {"<list type=\"ul\"><li>1</li></list>", "<ul class=\"dtb-list\"><li>1</li></ul>"},
      {"<list><li>1</li></list>", "<ul class=\"dtb-list\"><li>1</li></ul>"},
      {"<sidebar>s</sidebar><prodnote>p</prodnote>",
       "<aside class=\"dtb-sidebar\">s</aside><aside class=\"dtb-prodnote\">p</aside>"},
      {"<noteref idref=\"#n1\">1</noteref>", "<a class=\"dtb-noteref\">1</a>"},
      {"<br><span>x</span></br>", "<br/>"},
      {"<p>a<meta name=\"m\"><x>gone</x></meta>b</p>", "<p>ab</p>"},
      {"<title>t</title>", "<div class=\"dtb-title\">t</div>"},
      {"<d:p xmlns:d=\"urn:other\" d:id=\"q\">x</d:p>", "<p id=\"q\">x</p>"},
      {"<p>&lt;a&gt; &amp; \"q\" 'x'</p>", "<p>&lt;a&gt; &amp; \"q\" 'x'</p>"},
      {"<p id='a\"b'>x</p>", "<p id=\"a&quot;b\">x</p>"},
      {"<p xml:lang=\"ko\" lang=\"en\">x</p>", "<p lang=\"ko\">x</p>"},
      {"<td rowspan=\"2\" colspan=\"3\" href=\"h\">c</td>", "<td href=\"h\" colspan=\"3\" rowspan=\"2\">c</td>"},
      {"<caption>c</caption><imggroup>g</imggroup>",
       "<figcaption class=\"dtb-caption\">c</figcaption><figure class=\"dtb-imggroup\">g</figure>"},
      {"<sent>s</sent><w>w</w><line>l</line><poem>p</poem>",
       "<span class=\"dtb-sent\">s</span><span class=\"dtb-w\">w</span><p class=\"dtb-line\">l</p>"
       "<div class=\"dtb-poem\">p</div>"},
      {"<p><![CDATA[a<b]]><!-- c --><?pi x?></p>", "<p>a&lt;b</p>"},
      {"<p></p>", "<p></p>"},
      {"<levelx>y</levelx><leve>z</leve>", "<section class=\"dtb-levelx\">y</section><div class=\"dtb-leve\">z</div>"},
      {"<p>\n  text\n</p>", "<p>\n  text\n</p>"},
  };
  // Attributes come out in a fixed order, not the source's: src before alt, colspan before
  // rowspan. Those not carried over, such as width, page and idref, vanish. A br loses its content
  // and a meta its whole subtree, while comments and processing instructions are dropped and CDATA
  // becomes escaped text.
  for (const auto& c : cases) EXPECT_EQ(body_of(c.dtbook), c.xhtml) << c.dtbook;
}

TEST(DtbookToXhtml, Failures) {
  struct Case {
    std::string dtbook;
    std::string error_prefix;
  };
  // Input that does not parse and input that parses but has no book give different messages. A
  // DOCTYPE that declares an entity counts as a parse failure, whereas one that merely names an
  // external DTD is accepted.
  const Case cases[] = {
      {"<dtbook><head/></dtbook>", "dtbook에 book 요소 없음"},
      {"<dtbook><book>", "dtbook 파싱 실패: "},
      {"", "dtbook 파싱 실패: "},
      {"<!DOCTYPE dtbook [<!ENTITY x \"y\">]><dtbook><book/></dtbook>", "dtbook 파싱 실패: "},
  };
  for (const auto& c : cases) {
    const auto xhtml = dtbook_to_xhtml(c.dtbook, "T");
    ASSERT_FALSE(xhtml) << c.dtbook;
    EXPECT_TRUE(xhtml.error().starts_with(c.error_prefix)) << xhtml.error();
  }
}

TEST(DtbookToXhtml, AcceptsUsualDoctypeAndDeclaredEncoding) {
  const std::string doctype =
      "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n"
      "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-3//EN\" \"http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd\">"
      "<dtbook><book><p>\xC7\xD1\xB1\xDB</p></book></dtbook>";
  const auto xhtml = dtbook_to_xhtml(doctype, "T");
  ASSERT_TRUE(xhtml) << xhtml.error();
  EXPECT_NE(xhtml->find("<p>한글</p>"), std::string::npos) << *xhtml;
}

TEST(DtbookToXhtml, DeepNestingFailsWithoutCrashing) {
  std::string deep;
  // The tags are never closed, so an error is right at any depth. What matters is that it comes
  // back as a value and the stack does not overflow, which would end the whole test run.
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  const auto xhtml = dtbook_to_xhtml("<dtbook><book>" + deep, "T");
  EXPECT_FALSE(xhtml);
}

TEST(EscapeXml, EscapesAmpersandAndAngleBracketsOnly) {
  // The input is treated as plain text, so an existing "&amp;" is escaped again and becomes
  // "&amp;amp;". Quotes stay as they are, which suits element content but not attribute values.
  EXPECT_EQ(escape_xml("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d\"e'f&amp;amp;");
}
