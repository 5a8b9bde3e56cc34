/*
 * Checks how a DAISY 3 package becomes a book, again with documents assembled from strings. The
 * OPF manifest decides the mode: if it lists DTBook items, these are converted to XHTML and become
 * the reading order; otherwise the audio named by the spine's SMIL files does. The table of
 * contents comes from the NCX, and its hrefs are then redirected from SMIL and DTBook files to the
 * generated documents. Besides whole-package tests there are direct ones for naming, the item
 * table and the redirection step.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/daisy3.hpp"
#include "formats/daisy3_package.hpp"
#include "formats/daisy3_toc.hpp"
#include "formats_test_package.hpp"
#include "model/json_read.hpp"
#include "xml/xml.hpp"

using namespace pubcore::formats;
using namespace pubcore::formats::testing;
using nlohmann::json;

namespace {

// The default title is padded with spaces so that tests also see it trimmed. The spine is empty by
// default, which is enough for text mode; audio mode needs itemrefs.
std::string opf(const std::string& manifest, const std::string& spine = "",
                const std::string& title = "<dc:Title> Talking Book </dc:Title>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<!DOCTYPE package PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN\" "
         "\"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\">"
         "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" unique-identifier=\"uid\">"
         "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
         title + "</dc-metadata></metadata><manifest>" + manifest + "</manifest><spine>" + spine +
         "</spine></package>";
}

std::string item(const std::string& id, const std::string& href, const std::string& type) {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"/>";
}

// The body is wrapped in bodymatter, which does not deepen heading levels: an hd in a level1 here
// still becomes h1.
std::string dtbook(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-3//EN\" "
         "\"http://www.daisy.org/z3986/2005/dtbook-2005-3.dtd\">"
         "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\"><head/><book><bodymatter>" +
         body + "</bodymatter></book></dtbook>";
}

std::string ncx(const std::string& points) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" \"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">"
         "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
         points + "</navMap></ncx>";
}

// Children go inside the navPoint after its content element, so nested calls build a tree of any
// depth.
std::string nav_point(const std::string& label, const std::string& src, const std::string& children = "") {
  return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>" + children +
         "</navPoint>";
}

std::string smil(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq>" +
         body + "</seq></body></smil>";
}

// Items are picked by media type and not by file extension, so an item without one is ignored even
// if its href ends in ".smil".
constexpr std::string_view kDtbook = "application/x-dtbook+xml";
constexpr std::string_view kNcx = "application/x-dtbncx+xml";
constexpr std::string_view kSmil = "application/smil";

std::expected<pubcore::model::Book, std::string> open_daisy3(const Files& files, const std::string& opf_name = "book.opf") {
  return convert(files, convert_daisy3, opf_name);
}

json toc_entry(const std::string& href, const std::string& title) { return {{"href", href}, {"title", title}}; }

}  // namespace

TEST(Daisy3, TextModeConvertsDtbooksInManifestOrder) {
  const Files files = {
      {"pkg/book.opf", opf(item("b2", "text/second.xml", std::string(kDtbook)) + item("ncx", "nav.ncx", std::string(kNcx)) +
                           item("s1", "s1.smil", std::string(kSmil)) + item("b1", "first.xml", std::string(kDtbook)) +
                           item("a", "a.mp3", "audio/mpeg"),
                           "<itemref idref=\"s1\"/>")},
      {"pkg/text/second.xml", dtbook("<level1 id=\"c2\"><hd>Two</hd><p>" + std::string(2500, 'x') + "</p></level1>")},
      {"pkg/first.xml", dtbook("<level1 id=\"c1\"><hd>One</hd><img src=\"i.png\" alt=\"\"/></level1>")},
      {"pkg/nav.ncx", ncx(nav_point("One", "s1.smil#par1", nav_point("Inner", "first.xml#c1")) +
                          nav_point("Two", "text/second.xml") + nav_point("Bare", "first.xml#") +
                          nav_point("Gone", "missing.smil#x") + nav_point("Other", "other.html#y"))},
      {"pkg/s1.smil", smil("<par id=\"par1\"><text src=\"first.xml#c1\"/><audio src=\"a.mp3\"/></par>")},
      {"pkg/a.mp3", "ID3"},
  };
  const auto book = open_daisy3(files, "pkg/book.opf");
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], "Talking Book");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub");
  // Each DTBook is replaced by its generated name in the same directory. The source XML, the SMIL,
  // the NCX and the MP3 appear neither here nor in resources.
  const json reading_order = json::array({{{"href", "pkg/text/second.converted.xhtml"}, {"type", "application/xhtml+xml"}},
                                          {{"href", "pkg/first.converted.xhtml"}, {"type", "application/xhtml+xml"}}});
  EXPECT_EQ(m["readingOrder"], reading_order);
  EXPECT_EQ(m["resources"], json::array());

  // "One" goes through SMIL: s1.smil#par1 leads to first.xml#c1, which becomes
  // first.converted.xhtml#c1. "Inner" names the DTBook directly and ends at the same place.
  auto one = toc_entry("pkg/first.converted.xhtml#c1", "One");
  one["children"] = json::array({toc_entry("pkg/first.converted.xhtml#c1", "Inner")});
  // A bare "#" survives the rewrite. Targets that are neither a readable SMIL file nor a DTBook
  // only get the package directory in front and stay in the list.
  EXPECT_EQ(m["toc"], json::array({one, toc_entry("pkg/text/second.converted.xhtml", "Two"),
                                   toc_entry("pkg/first.converted.xhtml#", "Bare"),
                                   toc_entry("pkg/missing.smil#x", "Gone"), toc_entry("pkg/other.html#y", "Other")}));

  ASSERT_EQ(book->generated_resources.size(), 2u);
  const auto first = generated_text(*book, "pkg/first.converted.xhtml");
  EXPECT_TRUE(first.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")) << first;
  EXPECT_NE(first.find("<title>Talking Book</title>"), std::string::npos);
  // The section keeps the id from the DTBook. Without it the "#c1" links in the table of contents
  // would lead nowhere.
  EXPECT_NE(first.find("<section id=\"c1\" class=\"dtb-level1\"><h1 class=\"dtb-hd\">One</h1>"
                       "<img src=\"i.png\" alt=\"\"/></section>"),
            std::string::npos)
      << first;
  // Positions measure the generated documents: between 2 and 3 KiB, then a small one.
  EXPECT_EQ(book->positions_list.total, 3u);
  // Index 2 is the last of the three positions. The first document takes two, so this one must
  // belong to the second.
  EXPECT_EQ(nlohmann::json::parse(pubcore::model::positions_json(book->positions_list))["positions"][2]["href"], "pkg/first.converted.xhtml");
}

TEST(Daisy3, AudioModeFollowsSpineSmils) {
  const Files files = {
      {"book.opf", opf(item("s1", "smil/one.smil", std::string(kSmil)) + item("s2", "smil/two.smil", std::string(kSmil)) +
                       "<item id=\"s3\" href=\"smil/three.smil\"/>" + item("gone", "gone.smil", std::string(kSmil)),
                       "<itemref idref=\"s2\"/><itemref idref=\"s3\"/><itemref idref=\"gone\"/>"
                       "<itemref idref=\"unknown\"/><itemref idref=\"s1\"/>")},
      {"smil/one.smil", smil("<audio src=\"../audio/a.mp3\"/><audio src=\"../audio/c.mp3\"/>")},
      {"smil/two.smil", smil("<par><text src=\"t.xml#x\"/><audio src=\"../audio/b.mp3\"/></par>"
                             "<audio src=\"../audio/a.mp3\"/>")},
      {"smil/three.smil", smil("<audio src=\"../audio/never.mp3\"/>")},
  };
  const auto book = open_daisy3(files);
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/audiobook");
  // Spine order is s2, s3, gone, unknown, s1. Of these, s3 has no media type, gone is not in the
  // package and unknown is not in the manifest, so all three are skipped. That leaves b and a from
  // two.smil, then c from one.smil, whose a.mp3 is already listed. Paths resolve against the SMIL
  // file's directory, so "../audio/b.mp3" becomes "audio/b.mp3".
  EXPECT_EQ(m["readingOrder"], json::array({{{"href", "audio/b.mp3"}, {"type", "audio/mpeg"}},
                                            {{"href", "audio/a.mp3"}, {"type", "audio/mpeg"}},
                                            {{"href", "audio/c.mp3"}, {"type", "audio/mpeg"}}}));
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_EQ(pubcore::model::positions_json(book->positions_list), R"({"positions":[],"total":0})");
  EXPECT_TRUE(book->generated_resources.empty());
}

TEST(Daisy3, Titles) {
  struct Case {
    std::string title_xml;
    std::string title;
  };
  // The first title element in document order wins, whatever its case or prefix. Its text counts
  // only if it comes first inside the element, so a leading comment leads to the fallback. The
  // fallback is chosen before trimming: an element with only spaces gives an empty title, not
  // "DAISY".
  const Case cases[] = {
      {"<dc:title>  Spaced  </dc:title>", "Spaced"},
      {"<TITLE>Caps</TITLE><dc:Title>Second</dc:Title>", "Caps"},
      {"<dc:Title></dc:Title>", "DAISY"},
      {"<dc:Title><!-- c -->After</dc:Title>", "DAISY"},
      {"<dc:Title>   </dc:Title>", ""},
      {"", "DAISY"},
  };
  for (const auto& c : cases) {
    const auto book = open_daisy3({{"book.opf", opf(item("b", "b.xml", std::string(kDtbook)), "", c.title_xml)},
                                   {"b.xml", dtbook("<p>x</p>")}});
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->publication_manifest["metadata"]["title"], c.title) << c.title_xml;
  }
}

TEST(Daisy3, GeneratedHrefs) {
  // The ending is matched by exact case and removed repeatedly, so "a.xml.xml" loses both parts
  // while "book.XML" keeps its own. A name without the ending just gets the new one added.
  const std::pair<std::string, std::string> cases[] = {
      {"text/book.xml", "text/book.converted.xhtml"},
      {"book.XML", "book.XML.converted.xhtml"},
      {"a.xml.xml", "a.converted.xhtml"},
      {"noext", "noext.converted.xhtml"},
  };
  for (const auto& [dtbook_href, href] : cases) EXPECT_EQ(generated_href(dtbook_href), href);
}

TEST(Daisy3, ItemTableKeepsLaterDuplicateAndSkipsIncompleteItems) {
  const auto doc = pubcore::xml::parse_xml(
      opf(item("x", "one.xml", std::string(kDtbook)) + item("y", "two.xml", std::string(kDtbook)) +
          item("x", "three.xml", std::string(kDtbook)) + "<item id=\"z\" href=\"four.xml\"/>"));
  ASSERT_TRUE(doc);
  const ItemTable items(*doc, "d");
  // The second x replaces the first and also takes its later place, which is why two.xml precedes
  // three.xml.
  EXPECT_EQ(dtbook_item_hrefs(items), (std::vector<std::string>{"d/two.xml", "d/three.xml"}));
  // An item without a media type is not stored at all, so a lookup by its id finds nothing.
  EXPECT_EQ(items.find("z"), nullptr);
}

TEST(Daisy3, Failures) {
  struct Case {
    Files files;
    std::string error_prefix;
  };
  // Having no DTBook and no audio is reported once for the package. A DTBook that is listed but
  // missing, malformed or without a book element stops the load with its own error.
  const Case cases[] = {
      {{{"book.opf", opf(item("s", "s.smil", std::string(kSmil)), "<itemref idref=\"s\"/>")}, {"s.smil", smil("")}},
       "DAISY 3: dtbook도 오디오도 없음"},
      {{{"book.opf", opf("")}}, "DAISY 3: dtbook도 오디오도 없음"},
      {{{"book.opf", "<package><manifest>"}}, "OPF 파싱 실패: "},
      {{{"book.opf", opf(item("b", "b.xml", std::string(kDtbook)))}}, "entry 'b.xml' not found"},
      // A broken DTBook fails the load even though audio exists.
      {{{"book.opf", opf(item("b", "b.xml", std::string(kDtbook)) + item("s", "s.smil", std::string(kSmil)),
                         "<itemref idref=\"s\"/>")},
        {"b.xml", "<dtbook><book>"},
        {"s.smil", smil("<audio src=\"a.mp3\"/>")}},
       "dtbook 파싱 실패: "},
      {{{"book.opf", opf(item("b", "b.xml", std::string(kDtbook)))}, {"b.xml", "<dtbook/>"}}, "dtbook에 book 요소 없음"},
      {{{"other.opf", opf("")}}, "entry 'book.opf' not found"},
  };
  for (const auto& c : cases) {
    const auto book = open_daisy3(c.files);
    ASSERT_FALSE(book) << c.files.front().second;
    EXPECT_TRUE(book.error().starts_with(c.error_prefix)) << book.error();
  }
}

TEST(RetargetDaisyToc, RewritesSmilAndDtbookHrefsAtEveryDepth) {
  const auto path = write_package({{"S/Part.SMIL", smil("<par id=\"p\"><text src=\"../b.xml#here\"/></par>")},
                                   {"plain.smil", smil("<text src=\"b.xml\"/>")},
                                   {"notext.smil", smil("<audio src=\"a.mp3\"/>")}});
  auto archive = pubcore::zip::Archive::open(path);
  ASSERT_TRUE(archive);
  SmilCache cache(*archive);
  // Keys are hrefs without a fragment. The fragment is set aside for the lookup and put back, so
  // "b.xml#f" becomes "b.converted.xhtml#f".
  const RetargetTable table{{"b.xml", "b.converted.xhtml"}};
  // The first entry takes two steps: "S/Part.SMIL#p" yields "../b.xml#here", which resolves to
  // "b.xml#here" and is then looked up in the table. The extension matches in any case, but entry
  // names are case-sensitive, so "s/part.smil" finds no file and stays as it is.
  const json toc = json::array({
      {{"title", "s"}, {"href", "S/Part.SMIL#p"},
       {"children", json::array({{{"title", "deep"}, {"href", "b.xml#f"},
                                  {"children", json::array({{{"title", "deeper"}, {"href", "plain.smil"}}})}}})}},
      {{"title", "lower"}, {"href", "s/part.smil#p"}},
      {{"title", "no text"}, {"href", "notext.smil"}},
      {{"title", "no href"}, {"children", json::array({{{"title", "c"}, {"href", "b.xml"}}})}},
      {{"title", "number"}, {"href", 3}},
      "not an object",
  });
  // Whatever cannot be redirected comes back unchanged: a SMIL file without text, a numeric href,
  // an entry that is not an object. An entry without an href still has its children rewritten.
  const json expected = json::array({
      {{"title", "s"}, {"href", "b.converted.xhtml#here"},
       {"children", json::array({{{"title", "deep"}, {"href", "b.converted.xhtml#f"},
                                  {"children", json::array({{{"title", "deeper"}, {"href", "b.converted.xhtml"}}})}}})}},
      {{"title", "lower"}, {"href", "s/part.smil#p"}},
      {{"title", "no text"}, {"href", "notext.smil"}},
      {{"title", "no href"}, {"children", json::array({{{"title", "c"}, {"href", "b.converted.xhtml"}}})}},
      {{"title", "number"}, {"href", 3}},
      "not an object",
  });
  EXPECT_EQ(retarget_daisy_toc(toc, cache, table), expected);
  // A table that is not an array is returned untouched. The second argument needs its own
  // parentheses because the macro would split it at the comma in the braces.
  EXPECT_EQ(retarget_daisy_toc(json{{"a", 1}}, cache, table), (json{{"a", 1}}));
}
