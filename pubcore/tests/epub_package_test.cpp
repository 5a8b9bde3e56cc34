// Reading EPUB packages into publication records.

#include <gtest/gtest.h>

#include "epub/encryption.hpp"
#include "epub/epub_loader.hpp"
#include "epub_test_package.hpp"
#include "model/cover.hpp"
#include "resource/resource.hpp"

namespace pubcore::epub {
namespace {

using resource::read_resource;

using nlohmann::json;
using testing::item;
using testing::itemref;
using testing::TestEpub;
using testing::xhtml;

constexpr const char* kXhtml = "application/xhtml+xml";

TestEpub two_chapters() {
  TestEpub epub;
  epub.opf.manifest = item("c1", "text/ch1.xhtml", kXhtml) + item("c2", "text/ch2.xhtml", kXhtml) +
                      item("css", "style.css", "text/x-oeb1-css");
  epub.opf.spine = itemref("c1") + itemref("c2");
  epub.files["OEBPS/text/ch1.xhtml"] = xhtml("<p>one</p>");
  epub.files["OEBPS/text/ch2.xhtml"] = xhtml(std::string(3000, 'x'));
  epub.files["OEBPS/style.css"] = "p{}";
  return epub;
}

model::Book load(const TestEpub& epub) {
  auto book = load_epub(epub.write());
  EXPECT_TRUE(book) << book.error();
  return book ? std::move(*book) : model::Book{};
}

std::vector<std::string> hrefs(const json& links) {
  std::vector<std::string> out;
  for (const json& link : links) out.push_back(link.value("href", std::string("<none>")));
  return out;
}

TEST(LoadEpub, BuildsManifestAndPositions) {
  const model::Book book = load(two_chapters());
  const json& m = book.publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], "Book");
  EXPECT_EQ(m["metadata"]["language"], "ko");
  EXPECT_EQ(m["metadata"]["identifier"], "urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub");
  EXPECT_FALSE(m["metadata"].contains("layout"));
  EXPECT_FALSE(m["metadata"].contains("author"));
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_EQ(m["readingOrder"], json::parse(R"([{"href":"OEBPS/text/ch1.xhtml","type":"application/xhtml+xml"},
                                               {"href":"OEBPS/text/ch2.xhtml","type":"application/xhtml+xml"}])"));
  EXPECT_EQ(m["resources"], json::parse(R"([{"href":"OEBPS/style.css","type":"text/css"}])"));
  EXPECT_EQ(book.positions_list.total, 1u + 3);
  EXPECT_EQ(book.source.kind, model::BookSource::Kind::Zip);
  EXPECT_TRUE(book.encrypted_resources.empty());
  EXPECT_TRUE(book.generated_resources.empty());
}

TEST(LoadEpub, ListingDepthReadsThePackageDocumentOnly) {
  TestEpub epub = two_chapters();
  epub.opf.manifest += item("nav", "nav.xhtml", kXhtml, "properties=\"nav\"") +
                       item("img", "c.png", "image/png", "properties=\"cover-image\"") +
                       item("foo", "data.foo", "application/x-foo", "fallback=\"c1\"");
  epub.opf.spine += itemref("foo");
  epub.opf.metadata += "<dc:creator>Kim</dc:creator>";
  epub.files["OEBPS/nav.xhtml"] = xhtml("<nav><ol><li><a href=\"text/ch1.xhtml\">1</a></li></ol></nav>");
  epub.files["OEBPS/c.png"] = "\x89PNG";
  epub.files["OEBPS/data.foo"] = "foreign";
  const auto path = epub.write();
  const auto reading = load_epub(path);
  const auto listing = load_epub(path, model::LoadDepth::Listing);
  ASSERT_TRUE(reading && listing);
  // What the library shows is the same ...
  EXPECT_EQ(listing->publication_manifest["metadata"], reading->publication_manifest["metadata"]);
  EXPECT_EQ(model::find_cover_href(listing->publication_manifest)->href, "OEBPS/c.png");
  const auto cover = read_resource(*listing, "OEBPS/c.png");
  ASSERT_TRUE(cover) << cover.error();
  EXPECT_EQ(std::string(cover->bytes.begin(), cover->bytes.end()), "\x89PNG");
  // ... and nothing past the package document was read for it.
  EXPECT_GT(reading->positions_list.total, 0u);
  EXPECT_EQ(listing->positions_list.total, 0u);
  EXPECT_TRUE(reading->publication_manifest.contains("toc"));
  EXPECT_FALSE(listing->publication_manifest.contains("toc"));
  EXPECT_FALSE(reading->generated_resources.empty());
  EXPECT_TRUE(listing->generated_resources.empty());
}

TEST(LoadEpub, FailuresAreTexts) {
  EXPECT_EQ(load_epub("/nonexistent/book.epub").error(),
            "open '/nonexistent/book.epub': No such file or directory (os error 2)");

  const auto not_zip = testing::temp_file("x.epub");
  test_support::ZipBuilder().write(not_zip);
  {
    std::FILE* f = std::fopen(not_zip.c_str(), "wb");
    std::fputs("hello, not a zip at all", f);
    std::fclose(f);
  }
  EXPECT_TRUE(load_epub(not_zip).error().starts_with("not a zip: "));

  TestEpub no_container = two_chapters();
  no_container.with_container = false;
  EXPECT_EQ(load_epub(no_container.write()).error(), "entry 'META-INF/container.xml' not found");

  TestEpub later_rootfile = two_chapters();
  later_rootfile.container =
      "<container><rootfiles><rootfile media-type=\"x\"/>"
      "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
  EXPECT_EQ(load_epub(later_rootfile.write()).error(), "no rootfile in container.xml");

  TestEpub subset = two_chapters();
  subset.container = testing::container_xml();
  subset.container.insert(subset.container.find("<container"), "<!DOCTYPE container [<!ENTITY x \"y\">]>");
  EXPECT_EQ(load_epub(subset.write()).error(), "XML with DTD detected");

  TestEpub broken = two_chapters();
  broken.container = "<container><rootfiles>";
  EXPECT_FALSE(load_epub(broken.write()).error().empty());

  TestEpub missing_opf = two_chapters();
  missing_opf.container = testing::container_xml("OEBPS/other.opf");
  EXPECT_EQ(load_epub(missing_opf.write()).error(), "entry 'OEBPS/other.opf' not found");
}

TEST(LoadEpub, PackageDeclaringEntitiesIsRefusedBehindByteOrderMarks) {
  const std::string laughs =
      "<!DOCTYPE package [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
  const std::string external = "<!DOCTYPE package [<!ENTITY xxe SYSTEM \"file:///etc/hostname\">]>";
  const std::string two_marks = "\xEF\xBB\xBF\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string marks, doctype, title;
  };
  const Case cases[] = {
      {"billion laughs", "", laughs, "&lol3;"},
      {"billion laughs, two marks", two_marks, laughs, "&lol3;"},
      {"external entity", "", external, "&xxe;"},
      {"external entity, two marks", two_marks, external, "&xxe;"},
  };
  for (const Case& c : cases) {
    TestEpub epub = two_chapters();
    epub.container = testing::container_xml("OEBPS/hostile.opf");
    std::string opf = epub.opf.text();
    opf.replace(opf.find("Book</dc:title>"), 4, c.title);
    opf.insert(opf.find("<package"), c.doctype);
    epub.files["OEBPS/hostile.opf"] = c.marks + opf;
    const auto loaded = load_epub(epub.write());
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), "XML with DTD detected") << c.name;
  }
}

TEST(LoadEpub, RootfilePathIsUsedAsWrittenWithDoctypesAccepted) {
  TestEpub epub = two_chapters();
  epub.opf_path = "/OEBPS/content.opf";
  epub.container = testing::container_xml("/OEBPS/content.opf");
  epub.container.insert(epub.container.find("<container"), "<!DOCTYPE container>");
  const model::Book book = load(epub);
  // The OPF folder of "/OEBPS/content.opf" is "/OEBPS", and hrefs keep its leading slash.
  EXPECT_EQ(hrefs(book.publication_manifest["readingOrder"]),
            (std::vector<std::string>{"/OEBPS/text/ch1.xhtml", "/OEBPS/text/ch2.xhtml"}));
}

TEST(LoadEpub, MetadataDefaultsAndFirstElements) {
  struct Case {
    std::string metadata;
    json expected;
  };
  const Case cases[] = {
      {"", {{"title", "Untitled"}, {"language", "en"}, {"identifier", ""}}},
      {"<dc:title>   </dc:title><dc:title>Second</dc:title>", {{"title", ""}}},
      {"<dc:title><b>x</b></dc:title>", {{"title", "Untitled"}}},
      {"<dc:identifier>first</dc:identifier><dc:identifier id=\"uid\">second</dc:identifier>",
       {{"identifier", "first"}}},
      {"<dc:creator>  Kim  </dc:creator>", {{"author", "Kim"}}},
      {"<dc:title> A &amp; B </dc:title>", {{"title", "A & B"}}},
  };
  for (const Case& c : cases) {
    TestEpub epub = two_chapters();
    epub.opf.metadata = c.metadata;
    const json metadata = load(epub).publication_manifest["metadata"];
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(metadata[key], value) << c.metadata << " " << key;
  }
  TestEpub blank_creator = two_chapters();
  blank_creator.opf.metadata += "<dc:creator> </dc:creator>";
  EXPECT_FALSE(load(blank_creator).publication_manifest["metadata"].contains("author"));
}

TEST(LoadEpub, ReadingProgressionFromTheSpine) {
  for (const auto& [attribute, expected] :
       std::vector<std::pair<std::string, json>>{{" page-progression-direction=\"rtl\"", "rtl"},
                                                 {" page-progression-direction=\"ltr\"", "ltr"},
                                                 {" page-progression-direction=\"default\"", nullptr}}) {
    TestEpub epub = two_chapters();
    epub.opf.spine_attributes = attribute;
    const json metadata = load(epub).publication_manifest["metadata"];
    EXPECT_EQ(metadata.contains("readingProgression") ? metadata["readingProgression"] : json(nullptr), expected);
  }
}

TEST(LoadEpub, SpineRepeatsSkipsAndIgnoresLinear) {
  TestEpub epub = two_chapters();
  epub.opf.spine =
      itemref("c1") + "<itemref idref=\"c2\" linear=\"no\"/>" + itemref("missing") + itemref("c1") + "<itemref/>";
  EXPECT_EQ(hrefs(load(epub).publication_manifest["readingOrder"]),
            (std::vector<std::string>{"OEBPS/text/ch1.xhtml", "OEBPS/text/ch2.xhtml", "OEBPS/text/ch1.xhtml"}));
}

TEST(LoadEpub, ForeignSpineItemsFallBack) {
  TestEpub epub = two_chapters();
  epub.opf.manifest += item("foo", "data.foo", "application/x-foo", "fallback=\"x\"") +
                       item("x", "text/x.xhtml", kXhtml) + item("bare", "bare.foo", "application/x-foo") +
                       item("pic", "p.jpg", "image/jpeg", "fallback=\"x\"") +
                       item("loop1", "l1.foo", "application/x-foo", "fallback=\"loop2\"") +
                       item("loop2", "l2.foo", "application/x-foo", "fallback=\"loop1\"");
  epub.opf.spine = itemref("foo") + itemref("bare") + itemref("pic") + itemref("loop1");
  epub.files["OEBPS/text/x.xhtml"] = xhtml("fallback");
  epub.files["OEBPS/data.foo"] = "raw foreign bytes";
  const model::Book book = load(epub);
  const json& m = book.publication_manifest;
  EXPECT_EQ(m["readingOrder"][0], json({{"href", "OEBPS/text/x.xhtml"}, {"type", kXhtml}}));
  EXPECT_EQ(m["readingOrder"][1], json({{"href", "OEBPS/bare.foo"}, {"type", "application/x-foo"}}));
  EXPECT_EQ(m["readingOrder"][2], json({{"href", "OEBPS/p.jpg"}, {"type", "image/jpeg"}}));
  EXPECT_EQ(m["readingOrder"].size(), 4u);  // the cycle stops after eight steps on one of its items
  const auto resources = hrefs(m["resources"]);
  EXPECT_NE(std::find(resources.begin(), resources.end(), "OEBPS/data.foo"), resources.end());
  // Asking for the foreign resource gives its fallback's bytes.
  ASSERT_TRUE(book.generated_resources.contains("OEBPS/data.foo"));
  const auto served = read_resource(book, "OEBPS/data.foo");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), xhtml("fallback"));

  // When the fallback already stands in the reading order, the foreign itemref adds nothing.
  epub.opf.spine = itemref("x") + itemref("foo");
  EXPECT_EQ(hrefs(load(epub).publication_manifest["readingOrder"]), std::vector<std::string>{"OEBPS/text/x.xhtml"});
}

TEST(LoadEpub, ReadingOrderFromTheTableOfContentsWhenTheSpineIsEmpty) {
  TestEpub epub = two_chapters();
  epub.opf.manifest += item("nav", "nav.xhtml", kXhtml, "properties=\"nav\"");
  epub.opf.spine = "";
  epub.files["OEBPS/nav.xhtml"] = xhtml(
      "<nav><ol><li><a href=\"text/ch1.xhtml#s1\">1</a></li><li><a href=\"text/ch1.xhtml#s2\">2</a></li>"
      "<li><a href=\"pic.png\">p</a></li><li><a href=\"text/gone.xhtml\">g</a></li>"
      "<li><a href=\"text/ch2.xhtml\">3</a></li></ol></nav>");
  const model::Book book = load(epub);
  EXPECT_EQ(book.publication_manifest["readingOrder"],
            json::parse(R"([{"href":"OEBPS/text/ch1.xhtml","type":"application/xhtml+xml"},
                            {"href":"OEBPS/text/ch2.xhtml","type":"application/xhtml+xml"}])"));
  EXPECT_EQ(book.publication_manifest["toc"].size(), 5u);

  epub.opf.manifest = item("c1", "text/ch1.xhtml", kXhtml);
  const model::Book empty = load(epub);
  EXPECT_TRUE(empty.publication_manifest["readingOrder"].empty());
  EXPECT_EQ(empty.positions_list.total, 0u);
}

TEST(LoadEpub, CoverChoice) {
  struct Case {
    std::string manifest;
    std::string metadata;
    std::optional<std::string> cover;
  };
  const Case cases[] = {
      {item("img", "i/c.jpg", "image/jpeg", "properties=\"cover-image\""), "", "OEBPS/i/c.jpg"},
      {item("page", "c.xhtml", kXhtml, "properties=\"cover-image\"") + item("img", "i/c.jpg", "image/jpeg"),
       "<meta name=\"cover\" content=\"img\"/>", std::nullopt},
      {item("img", "i/c.jpg", "image/jpeg"), "<meta name=\"cover\" content=\"img\"/>", "OEBPS/i/c.jpg"},
      {item("img", "i/c.jpg", "image/jpeg"), "<meta name=\"cover\" content=\"i/c.jpg\"/>", "OEBPS/i/c.jpg"},
      {item("cover", "i/c.png", "image/png"), "", "OEBPS/i/c.png"},
      {item("cover", "i/c.png", "application/pdf"), "", std::nullopt},
      {item("x", "i/c.png", "image/png"), "", std::nullopt},
  };
  for (const Case& c : cases) {
    TestEpub epub = two_chapters();
    epub.opf.manifest += c.manifest;
    epub.opf.metadata += c.metadata;
    const auto cover = model::find_cover_href(load(epub).publication_manifest);
    EXPECT_EQ(cover ? std::optional(cover->href) : std::nullopt, c.cover) << c.manifest << c.metadata;
  }
}

TEST(LoadEpub, CoverInTheSpineIsMarkedInTheReadingOrder) {
  TestEpub epub = two_chapters();
  epub.opf.manifest += item("img", "c.jpg", "image/jpeg", "properties=\"cover-image\"");
  epub.opf.spine = itemref("img") + epub.opf.spine;
  const json m = load(epub).publication_manifest;
  EXPECT_EQ(m["readingOrder"][0], json({{"href", "OEBPS/c.jpg"}, {"rel", "cover"}, {"type", "image/jpeg"}}));
  for (const json& link : m["resources"]) EXPECT_NE(link["href"], "OEBPS/c.jpg");
}

TEST(FindCoverHref, LooksThroughResourcesLinksAndReadingOrder) {
  EXPECT_EQ(model::find_cover_href(json::parse(R"({"resources":[{"href":"a.css"}],
      "readingOrder":[{"href":"c.jpg","type":"image/jpeg","rel":["alternate","cover"]}]})"))
                ->href,
            "c.jpg");
  EXPECT_EQ(model::find_cover_href(json::parse(R"({"links":[{"rel":"cover"}]})"))->type, "");
  EXPECT_FALSE(model::find_cover_href(json::parse(R"({"readingOrder":[{"href":"publication.pdf"}],"resources":[]})")));
  EXPECT_FALSE(model::find_cover_href(json::parse("[]")));
}

std::string encryption_xml(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out =
      "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
      "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">";
  for (const auto& [uri, algorithm] : entries) {
    out += "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"" + algorithm +
           "\"/><enc:CipherData><enc:CipherReference URI=\"" + uri + "\"/></enc:CipherData></enc:EncryptedData>";
  }
  return out + "</encryption>";
}

constexpr const char* kAes = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";

TEST(LoadEpub, PlainListedTextResourcesLeaveTheMapUntilOneIsNot) {
  struct Case {
    std::string a, b;
    std::vector<std::string> left;
  };
  const std::string cipher = std::string("\x8f\x00\x13garbage", 10);
  const Case cases[] = {
      {xhtml("plain"), cipher, {"OEBPS/b.xhtml"}},
      {cipher, xhtml("plain"), {"OEBPS/a.xhtml", "OEBPS/b.xhtml"}},
      // Only the first 4096 bytes count, and they may stop inside a character.
      {std::string(4095, 'a') + "\xED\x95\x9C" + std::string(1000, '\x1b'), xhtml("plain"), {}},
      {"a\x1b" + xhtml("x"), xhtml("plain"), {"OEBPS/a.xhtml", "OEBPS/b.xhtml"}},
  };
  for (const Case& c : cases) {
    TestEpub epub = two_chapters();
    epub.files["OEBPS/a.xhtml"] = c.a;
    epub.files["OEBPS/b.xhtml"] = c.b;
    epub.files["META-INF/encryption.xml"] =
        encryption_xml({{"OEBPS/b.xhtml", kAes}, {"OEBPS/a.xhtml", kAes}, {"OEBPS/missing.css", kAes}});
    const model::Book book = load(epub);
    std::vector<std::string> left;
    for (const auto& [path, algorithm] : book.encrypted_resources) {
      if (path != "OEBPS/missing.css") left.push_back(path);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_TRUE(book.encrypted_resources.contains("OEBPS/missing.css"));  // unreadable entries stay listed
    EXPECT_EQ(first_unsupported_protection(book), kAes);
  }
}

TEST(LooksLikePlainText, Utf8WithoutControlBytesAndACharacterCutAtTheEnd) {
  struct Case {
    std::string bytes;
    bool plain;
  };
  const Case cases[] = {
      {"", true},
      {"<p>\t\n\f\r</p>", true},
      {"\xED\x95\x9C\xED\x95", true},  // the second character is cut off
      {"\xF0\x9F", true},
      {"\xE0\x80", false},  // an overlong start is no character's beginning
      {"a\x80", false},
      {"\xED\x95\x9Cx\x95", false},
      {"a\x1b", false},
      {std::string("a\0b", 3), false},
      {"\xC3", true},
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looks_like_plain_text(c.bytes), c.plain) << ::testing::PrintToString(c.bytes);
}

TEST(LoadEpub, EncryptedPackageDocumentIsRefused) {
  TestEpub epub = two_chapters();
  epub.files["OEBPS/a.css"] = "\x01\x02";
  epub.files["META-INF/encryption.xml"] = encryption_xml({{"OEBPS/content.opf", kAes}});
  EXPECT_TRUE(load_epub(epub.write()));  // listed but plain: loads
  epub.files["META-INF/encryption.xml"] = encryption_xml({{"OEBPS/content.opf", kAes}, {"OEBPS/a.css", kAes}});
  EXPECT_EQ(load_epub(epub.write()).error(), "OPF가 암호화되어 있어 열 수 없음");
}

TEST(LoadEpub, FontObfuscationIsNotAProtection) {
  TestEpub epub = two_chapters();
  epub.files["OEBPS/f.otf"] = "OTTO";
  epub.files["META-INF/encryption.xml"] = encryption_xml(
      {{"OEBPS/f.otf", std::string(kIdpfFontObfuscation)}, {"OEBPS/g.woff", std::string(kAdobeFontObfuscation)}});
  const model::Book book = load(epub);
  EXPECT_TRUE(book.encrypted_resources.empty());
  EXPECT_EQ(first_unsupported_protection(book), std::nullopt);
}

TEST(LoadEpub, UnreadableEncryptionDeclarationRefusesTheBook) {
  const std::string cases[] = {
      "<encryption><unclosed>",
      "<!DOCTYPE encryption [<!ENTITY e \"x\">]><encryption/>",
      "",
  };
  for (const std::string& declaration : cases) {
    TestEpub epub = two_chapters();
    epub.files["META-INF/encryption.xml"] = declaration;
    const model::Book book = load(epub);
    EXPECT_EQ(first_unsupported_protection(book), kUnreadableEncryptionDeclaration) << declaration;
  }
  // A declaration in another encoding that parses is read.
  TestEpub latin1 = two_chapters();
  latin1.files["META-INF/encryption.xml"] =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + encryption_xml({{"OEBPS/caf\xE9.xhtml", kAes}});
  EXPECT_TRUE(load(latin1).encrypted_resources.contains("OEBPS/caf\xC3\xA9.xhtml"));
}

TEST(ScanEncryptionXml, NamespacesAlgorithmsAndReferences) {
  const std::string later_wins = encryption_xml({{"a%20b.ttf", "first"}, {"a b.ttf", "second"}});
  EXPECT_EQ(scan_encryption_xml(later_wins), (EncryptionMap{{"a b.ttf", "second"}}));
  const std::string no_namespace =
      "<encryption><EncryptedData><EncryptionMethod Algorithm=\"x\"/><CipherData>"
      "<CipherReference URI=\"a.ttf\"/></CipherData></EncryptedData></encryption>";
  EXPECT_EQ(scan_encryption_xml(no_namespace), EncryptionMap{});
  const std::string no_algorithm =
      "<encryption xmlns:e=\"http://www.w3.org/2001/04/xmlenc#\"><e:EncryptedData><e:EncryptionMethod/>"
      "<e:EncryptionMethod Algorithm=\"x\"/><e:CipherData><e:CipherReference URI=\"a.ttf\"/></e:CipherData>"
      "</e:EncryptedData></encryption>";
  EXPECT_EQ(scan_encryption_xml(no_algorithm), EncryptionMap{});
  EXPECT_EQ(scan_encryption_xml("<broken"), std::nullopt);
}

TEST(LoadEpub, TableOfContentsFromNavElseNcx) {
  std::string nav_doc = xhtml(
      "<nav epub:type=\"toc\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><ol><li>"
      "<a href=\"text/ch1.xhtml\">One</a></li></ol></nav>");
  nav_doc.insert(nav_doc.find("<html"), "<!DOCTYPE html>");
  const std::string ncx =
      "<?xml version=\"1.0\"?><!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
      "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\"><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\">"
      "<navMap><navPoint id=\"p1\"><navLabel><text>Chapter</text></navLabel><content src=\"text/ch2.xhtml\"/>"
      "</navPoint></navMap></ncx>";
  TestEpub epub = two_chapters();
  epub.opf.manifest +=
      item("nav", "nav.xhtml", kXhtml, "properties=\"nav\"") + item("ncx", "toc.ncx", "application/x-dtbncx+xml");
  epub.opf.spine_attributes = " toc=\"ncx\"";
  epub.files["OEBPS/nav.xhtml"] = nav_doc;
  epub.files["OEBPS/toc.ncx"] = ncx;
  EXPECT_EQ(load(epub).publication_manifest["toc"], json::parse(R"([{"href":"OEBPS/text/ch1.xhtml","title":"One"}])"));

  epub.files["OEBPS/nav.xhtml"] = xhtml("<p>no nav here</p>");
  EXPECT_EQ(load(epub).publication_manifest["toc"],
            json::parse(R"([{"href":"OEBPS/text/ch2.xhtml","title":"Chapter"}])"));

  // EPUB 2: an NCX found by its media type only.
  TestEpub epub2 = two_chapters();
  epub2.opf.manifest += item("toc", "toc.ncx", "application/x-dtbncx+xml");
  epub2.files["OEBPS/toc.ncx"] = ncx;
  EXPECT_EQ(load(epub2).publication_manifest["toc"][0]["title"], "Chapter");
}

}  // namespace
}  // namespace pubcore::epub
