// Tables of contents from navigation documents and NCX files.

#include <gtest/gtest.h>

#include "epub/toc.hpp"
#include "model/limits.hpp"

namespace pubcore::epub {
namespace {

using nlohmann::json;

std::string nav_document(const std::string& navs) {
  return "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>" + navs +
         "</body></html>";
}

std::optional<json> nav(const std::string& navs, std::string_view base = "OEBPS") {
  return parse_nav_toc(nav_document(navs), base);
}

TEST(ParseNavToc, ChoosesTheNavTypedToc) {
  EXPECT_EQ(nav("<nav epub:type=\"landmarks\"><ol><li><a href=\"l.xhtml\">L</a></li></ol></nav>"
                "<nav epub:type=\"toc\"><ol><li><a href=\"t.xhtml\">T</a></li></ol></nav>"),
            json::parse(R"([{"href":"OEBPS/t.xhtml","title":"T"}])"));
  EXPECT_EQ(nav("<nav><div><ol><li><a href=\"a.xhtml\">A</a></li></ol></div></nav>"
                "<nav epub:type=\"toc landmarks\"><ol><li><a href=\"b.xhtml\">B</a></li></ol></nav>"),
            json::parse(R"([{"href":"OEBPS/a.xhtml","title":"A"}])"));
}

TEST(ParseNavToc, ResolvesTargetsAgainstTheDocumentsFolder) {
  const auto toc =
      nav("<nav><ol><li><a href=\"ch1.xhtml#s2\">1</a></li><li><a href=\"#top\">2</a></li>"
          "<li><a href=\"../Text/c%20d.xhtml?q=1#f\">3</a></li><li><a href=\"\">4</a></li></ol></nav>");
  ASSERT_TRUE(toc);
  EXPECT_EQ((*toc)[0]["href"], "OEBPS/ch1.xhtml#s2");
  EXPECT_EQ((*toc)[1]["href"], "#top");
  EXPECT_EQ((*toc)[2]["href"], "Text/c%20d.xhtml?q=1#f");
  EXPECT_EQ((*toc)[3]["href"], "");
}

TEST(ParseNavToc, LabelsChildrenAndDroppedItems) {
  const auto toc =
      nav("<nav><ol>"
          "<li><span>Part <em>One</em>\n 1 </span><ol><li><a href=\"a.xhtml\">A</a></li></ol></li>"
          "<li><span>Lonely span</span></li>"
          "<li><p><a href=\"wrapped.xhtml\">W</a></p><ol><li><a href=\"b.xhtml\">B</a></li></ol></li>"
          "<li><p><a href=\"dropped.xhtml\">D</a></p></li>"
          "<li><a>no href</a></li>"
          "<li><a href=\"c.xhtml\"><span>  C  </span></a><ol></ol></li>"
          "</ol></nav>");
  EXPECT_EQ(toc, json::parse(R"([
      {"title":"Part One\n 1","children":[{"href":"OEBPS/a.xhtml","title":"A"}]},
      {"title":"","children":[{"href":"OEBPS/b.xhtml","title":"B"}]},
      {"href":"OEBPS/c.xhtml","title":"C"}])"));
}

TEST(TocBound, CutAfterTheBoundCountingParentsFirst) {
  // kMaxTocEntries - 1 entries, one dropped item between them (it takes no place), then a last entry whose
  // two children lie past the bound: the table keeps that entry without its children.
  const auto make = [](const std::string& entry, const std::string& dropped, const std::string& last) {
    std::string items;
    for (std::size_t i = 0; i + 1 < model::kMaxTocEntries; ++i) items += i == 10 ? dropped + entry : entry;
    return items + last;
  };
  const std::string nav_items = make("<li><a href=\"a.xhtml\">a</a></li>", "<li><span>dropped</span></li>",
                                     "<li><a href=\"last.xhtml\">last</a><ol><li><a href=\"c1.xhtml\">c1</a></li>"
                                     "<li><a href=\"c2.xhtml\">c2</a></li></ol></li>");
  const std::string point = "<navPoint><navLabel><text>a</text></navLabel><content src=\"a.xhtml\"/></navPoint>";
  const std::string ncx_points = make(point, "<navPoint><navLabel><text>dropped</text></navLabel></navPoint>",
                                      "<navPoint><navLabel><text>last</text></navLabel><content src=\"last.xhtml\"/>" +
                                          point + point + "</navPoint>");
  const std::pair<const char*, std::optional<json>> cases[] = {
      {"navigation document", parse_nav_toc(nav_document("<nav><ol>" + nav_items + "</ol></nav>"), "")},
      {"NCX", parse_ncx_toc("<ncx><navMap>" + ncx_points + "</navMap></ncx>", "")},
  };
  for (const auto& [name, toc] : cases) {
    ASSERT_TRUE(toc) << name;
    ASSERT_EQ(toc->size(), model::kMaxTocEntries) << name;
    EXPECT_EQ(toc->back(), json::parse(R"({"href":"last.xhtml","title":"last"})")) << name;
  }
}

TEST(ParseNavToc, NothingUsableGivesNone) {
  EXPECT_EQ(nav(""), std::nullopt);
  EXPECT_EQ(nav("<nav><ul><li><a href=\"a.xhtml\">A</a></li></ul></nav>"), std::nullopt);
  EXPECT_EQ(nav("<nav><ol><li><span>x</span></li></ol></nav>"), std::nullopt);
  EXPECT_EQ(parse_nav_toc("<html><nav><ol>", ""), std::nullopt);
  EXPECT_EQ(
      parse_nav_toc(
          "<!DOCTYPE html [<!ENTITY x \"y\">]>" + nav_document("<nav><ol><li><a href=\"a\">A</a></li></ol></nav>"), ""),
      std::nullopt);
}

TEST(ParseNavToc, UsualDoctypeIsAccepted) {
  EXPECT_EQ(parse_nav_toc("<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n" +
                              nav_document("<nav><ol><li><a href=\"a.xhtml\">A</a></li></ol></nav>"),
                          ""),
            json::parse(R"([{"href":"a.xhtml","title":"A"}])"));
}

TEST(ParseNavToc, DeepNestingNeitherCrashesNorHangs) {
  std::string lists;
  for (int i = 0; i < 5000; ++i) lists += "<ol><li><a href=\"a.xhtml\">x</a>";
  (void)parse_nav_toc(nav_document("<nav>" + lists + "</nav>"), "");
}

const std::string kNcx =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" \"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head/><docTitle><text>T</text></docTitle>"
    "<navMap>"
    "<navPoint id=\"a\" playOrder=\"1\"><navLabel><text> One </text></navLabel><content src=\"text/1.xhtml#x\"/>"
    "<navPoint id=\"a1\"><content src=\"text/1a.xhtml\"/></navPoint></navPoint>"
    "<navPoint id=\"b\"><navLabel><text>Two</text></navLabel><content/><content src=\"ignored.xhtml\"/>"
    "<navPoint id=\"b1\"><navLabel><text>Two.1</text></navLabel><content src=\"2.xhtml\"/></navPoint></navPoint>"
    "<navPoint id=\"c\"><navLabel><text>Nothing</text></navLabel></navPoint>"
    "</navMap><pageList><pageTarget><content src=\"p.xhtml\"/></pageTarget></pageList></ncx>";

TEST(ParseNcxToc, WalksNavPointsWithTheUsualDoctype) {
  EXPECT_EQ(parse_ncx_toc(kNcx, "OEBPS"), json::parse(R"([
      {"href":"OEBPS/text/1.xhtml#x","title":"One","children":[{"href":"OEBPS/text/1a.xhtml","title":""}]},
      {"title":"Two","children":[{"href":"OEBPS/2.xhtml","title":"Two.1"}]}])"));
}

TEST(ParseNcxToc, NothingUsableGivesNone) {
  EXPECT_EQ(parse_ncx_toc("<ncx><navMap/></ncx>", ""), std::nullopt);
  EXPECT_EQ(parse_ncx_toc("<ncx/>", ""), std::nullopt);
  EXPECT_EQ(parse_ncx_toc("not xml", ""), std::nullopt);
}

TEST(CollectTocHrefs, PreOrderWithoutFragments) {
  const json toc = json::parse(R"([
      {"href":"c1.xhtml#f","title":"1","children":[{"href":"c2.xhtml","title":"2"}]},
      {"title":"3","children":[{"href":"#only","title":"4"}]},
      {"href":"c1.xhtml","title":"5"}])");
  EXPECT_EQ(collect_toc_hrefs(toc), (std::vector<std::string>{"c1.xhtml", "c2.xhtml", "", "c1.xhtml"}));
  EXPECT_TRUE(collect_toc_hrefs(json::object()).empty());
  EXPECT_TRUE(collect_toc_hrefs(json::parse(R"([1, "x", {"href": 3}])")).empty());
}

}  // namespace
}  // namespace pubcore::epub
