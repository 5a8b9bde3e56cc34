// Fixed-layout detection: the EPUB 3 declaration and the older signals.

#include <gtest/gtest.h>

#include "epub/epub_loader.hpp"
#include "epub/viewport_sniffing.hpp"
#include "epub_test_package.hpp"

namespace pubcore::epub {
namespace {

using nlohmann::json;
using testing::item;
using testing::itemref;
using testing::TestEpub;

const std::string kFixedViewport = "<meta name=\"viewport\" content=\"width=1200, height=1600\"/>";

// A book of `pages` XHTML pages, those with `true` carrying a fixed viewport.
TestEpub pages(const std::vector<bool>& viewports) {
  TestEpub epub;
  // Manifest and spine are filled in the same order, so viewports[i] describes the i-th document
  // in reading order.
  for (std::size_t i = 0; i < viewports.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    epub.opf.manifest += item(id, id + ".xhtml", "application/xhtml+xml");
    epub.opf.spine += itemref(id);
    epub.files["OEBPS/" + id + ".xhtml"] = testing::xhtml("<p/>", viewports[i] ? kFixedViewport : "");
  }
  return epub;
}

// A missing layout is returned as JSON null, which lets the case tables write nullptr for "not
// declared".
json layout_of(const TestEpub& epub) {
  auto book = load_epub(epub.write());
  EXPECT_TRUE(book) << book.error();
  const json& metadata = book->publication_manifest["metadata"];
  return metadata.contains("layout") ? metadata["layout"] : json(nullptr);
}

TEST(Layout, RenditionLayoutDecidesFirst) {
  struct Case {
    std::string metas;
    std::vector<bool> viewports;
    json layout;
  };
  // The first rendition:layout value decides: "auto" gives no layout and hides the "pre-paginated"
  // after it, and "reflowable" beats three fixed viewports. An empty value counts as absent, so
  // the two viewports then make the book fixed. The older fixed-layout meta must say exactly
  // "true".
  const Case cases[] = {
      {"<meta property=\"rendition:layout\">pre-paginated</meta>", {false}, "fixed"},
      {"<meta property=\"rendition:layout\">reflowable</meta>", {true, true, true}, "reflowable"},
      {"<meta property=\"rendition:layout\">auto</meta><meta property=\"rendition:layout\">pre-paginated</meta>",
       {false},
       nullptr},
      {"<meta property=\"rendition:layout\"></meta>", {true, true}, "fixed"},
      {"<meta name=\"fixed-layout\" content=\"true\"/>", {false}, "fixed"},
      {"<meta name=\"fixed-layout\" content=\"True\"/>", {false}, nullptr},
      {"", {false}, nullptr},
  };
  for (const Case& c : cases) {
    TestEpub epub = pages(c.viewports);
    // Appended, so that the metadata the test package already has stays in place.
    epub.opf.metadata += c.metas;
    EXPECT_EQ(layout_of(epub), c.layout) << c.metas;
  }
}

TEST(Layout, DisplayOptionsFile) {
  struct Case {
    std::string file;
    json layout;
  };
  // Blanks and line breaks around the value and inside the tag are accepted, but the attribute
  // needs double quotes and the value must be lower case.
  const Case cases[] = {
      {"<display_options><platform name=\"*\"><option name=\"fixed-layout\">true</option></platform></display_options>",
       "fixed"},
      {"<display_options>\n<option\n name=\"fixed-layout\" >\n  true\n</option></display_options>", "fixed"},
      {"<option name='fixed-layout'>true</option>", nullptr},
      {"<option name=\"fixed-layout\">True</option>", nullptr},
  };
  for (const Case& c : cases) {
    TestEpub epub = pages({false});
    epub.files["META-INF/com.apple.ibooks.display-options.xml"] = c.file;
    EXPECT_EQ(layout_of(epub), c.layout) << c.file;
  }
  // The same options file gave "fixed" in the first case, so this shows that the declaration in
  // the package document takes precedence.
  TestEpub reflowable = pages({false});
  reflowable.opf.metadata += "<meta property=\"rendition:layout\">reflowable</meta>";
  reflowable.files["META-INF/com.apple.ibooks.display-options.xml"] = cases[0].file;
  EXPECT_EQ(layout_of(reflowable), "reflowable");
}

TEST(Layout, ViewportsInTheFirstFourDocuments) {
  struct Case {
    std::vector<bool> viewports;
    json layout;
  };
  // The results fit a rule of at least two fixed viewports and more than half of the first four
  // documents: 3 of 4 and 2 of 3 pass, while 2 of 4 and 1 of 1 do not. In the last case three
  // viewports come after the fourth document and do not count.
  const Case cases[] = {
      {{true, true, true, false}, "fixed"},
      {{true, false, true, false}, nullptr},
      {{true, false, true}, "fixed"},
      {{true, true}, "fixed"},
      {{true}, nullptr},
      {{false, false, false, false, true, true, true}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_of(pages(c.viewports)), c.layout);
}

TEST(HasFixedViewport, MatchesNumericWidthAndHeight) {
  struct Case {
    std::string head;
    bool fixed;
  };
  // Both sizes need digits after the equals sign. Blanks may follow that sign but not precede it,
  // so "width =600" fails. Letter case is ignored, the viewport name needs double quotes, and the
  // sizes may come in either order but must follow the name. In the last case 4096 blanks push the
  // tag beyond the part that is examined.
  const Case cases[] = {
      {kFixedViewport, true},
      {"<META NAME=\"viewport\" CONTENT=\"WIDTH=768,HEIGHT=1024\">", true},
      {"<meta name=\"viewport\" content=\"width= \t 600, height=\n800\">", true},
      {"<meta name=\"viewport\" content=\"width=device-width, height=device-height\">", false},
      {"<meta name=\"viewport\" content=\"width =600, height=800\">", false},
      {"<meta name='viewport' content=\"width=600, height=800\">", false},
      {"<meta name=\"viewport\" content=\"width=600\">", false},
      // width and height may stand anywhere up to the next <meta
      {"<meta name=\"viewport\"/><p>height=5 width=3</p>", true},
      {"<meta name=\"viewport\"/><meta content=\"width=600, height=800\">", false},
      {"width=600, height=800 <meta name=\"viewport\">", false},
      {std::string(4096, ' ') + kFixedViewport, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_fixed_viewport(c.head), c.fixed) << c.head;
}

}  // namespace
}  // namespace pubcore::epub
