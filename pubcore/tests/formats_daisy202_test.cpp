/*
 * Builds small DAISY 2.02 books as strings and checks what the readers make of them. The builders
 * write an NCC page and the SMIL files its headings lead to; open_daisy passes them to
 * convert_daisy202, and the tests compare the reading order, table of contents and positions, or
 * the start of the error text. The control path under test runs from heading to SMIL fragment to
 * text or audio reference. One test calls read_smil directly, without a package.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/daisy202.hpp"
#include "formats/smil.hpp"
#include "formats_test_package.hpp"
#include "model/json_read.hpp"

using namespace pubcore::formats;
using namespace pubcore::formats::testing;
using nlohmann::json;

namespace {

// Refers to an external DTD but has no internal subset. Each page from ncc() carries it, so the
// parser has to accept it for these tests to get any further.
constexpr std::string_view kXhtmlDoctype =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";

// The head is a parameter because the title is read from it: passing an empty head gives a page
// with no title element at all, which differs from an empty title.
std::string ncc(const std::string& body, const std::string& head = "<title>Book</title>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + std::string(kXhtmlDoctype) +
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + head + "</head><body>" + body + "</body></html>";
}

std::string heading(const std::string& href, const std::string& label, const std::string& tag = "h1") {
  return "<" + tag + "><a href=\"" + href + "\">" + label + "</a></" + tag + ">";
}

std::string smil(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 1.0//EN\" "
         "\"http://www.w3.org/TR/REC-smil/SMIL10.dtd\"><smil><head/><body><seq>" +
         body + "</seq></body></smil>";
}

// An empty source leaves the whole element out instead of writing an empty src. That is how a test
// makes a par with only text or only audio, and so steers the reader into text or audio mode.
std::string par(const std::string& id, const std::string& text_src, const std::string& audio_src) {
  std::string out = "<par id=\"" + id + "\">";
  if (!text_src.empty()) out += "<text src=\"" + text_src + "\"/>";
  if (!audio_src.empty()) out += "<audio src=\"" + audio_src + "\" clip-begin=\"npt=0s\" clip-end=\"npt=1s\"/>";
  return out + "</par>";
}

// The NCC name may include a directory. SMIL and text references then resolve against it, so
// "book/ncc.html" yields hrefs such as "book/page.html".
std::expected<pubcore::model::Book, std::string> open_daisy(const Files& files, const std::string& ncc_name = "ncc.html") {
  return convert(files, convert_daisy202, ncc_name);
}

// Two name and value pairs in braces become a JSON object. The tests compare whole objects, so an
// extra key in the reader's output fails them too.
json ro_link(const std::string& href, const std::string& type) { return {{"href", href}, {"type", type}}; }
json toc_entry(const std::string& href, const std::string& title) { return {{"href", href}, {"title", title}}; }

}  // namespace

TEST(ReadSmil, TextAndAudioReferences) {
  const std::string doc = smil(par("p1", "t.html#a", "a.mp3") + par("p2", "", "b.mp3") +
                               "<par id=\"p3\"><text/><text src=\"late.html\"/><audio src=\"c.mp3#x\"/></par>" +
                               "<par id=\"\"><text src=\"empty-id.html\"/></par>" +
                               "<par id=\"p4\" xml:id=\"p5\"><text src=\"../up.html\"/><audio/></par>");
  struct Case {
    std::optional<std::string> fragment;
    std::optional<std::string> text_ref;
  };
  const Case cases[] = {
      {std::nullopt, "d/t.html#a"},  // no fragment: the document's first text
      {"p1", "d/t.html#a"},
      {"p2", std::nullopt},          // no text inside the element
      {"p3", std::nullopt},          // only the first text counts, and it has no src
      {"", "d/empty-id.html"},       // an empty fragment matches an empty id
      {"nowhere", "d/t.html#a"},     // unknown fragment: from the root
      {"p4", "up.html"},
      {"p5", "d/t.html#a"},          // only the first attribute named id counts
  };
  for (const auto& c : cases) {
    // The base directory "d" is joined to each reference and then normalised: "../up.html" becomes
    // "up.html", while "t.html#a" becomes "d/t.html#a". An element that is found but has no usable
    // text gives no reference; it does not fall back to the root.
    const auto refs = read_smil(doc, "d", c.fragment);
    EXPECT_EQ(refs.text_ref, c.text_ref) << c.fragment.value_or("(none)");
    // The audio list covers the whole document whatever the fragment, skips an audio element
    // without src and keeps fragments such as "#x". The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(refs.audio_refs, (std::vector<std::string>{"d/a.mp3", "d/b.mp3", "d/c.mp3#x"}));
  }
  // Malformed SMIL gives empty results, not an error, which lets a book with one bad file still
  // open.
  const auto broken = read_smil("<smil><par>", "", std::nullopt);
  EXPECT_FALSE(broken.text_ref);
  EXPECT_TRUE(broken.audio_refs.empty());
}

TEST(Daisy202, TextModeFollowsHeadingsInOrderOfFirstReference) {
  const Files files = {
      {"book/ncc.html",
       ncc(heading("s1.smil#p1", " One ") + heading("s2.smil#q1", "Two", "h2") + "<p>" +
           heading("s1.smil#p2", "Three", "h6") + "</p>" + heading("s1.smil#p1", "upper", "H1") +
           "<span><a href=\"s1.smil#p1\">not a heading</a></span>" + "<h3>no link</h3><h4><a>no href</a></h4>")},
      {"book/s1.smil", smil(par("p1", "page.html#t1", "a1.mp3") + par("p2", "page.html#t2", "a2.mp3"))},
      {"book/s2.smil", smil(par("q1", "text/second.htm#u", "a1.mp3"))},
      {"book/page.html", std::string(2100, 'x')},
      {"book/text/second.htm", "<html/>"},
  };
  const auto book = open_daisy(files, "book/ncc.html");
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], "Book");
  EXPECT_EQ(m["metadata"]["language"], "und");
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub");
  // Both p1 and p2 lead to page.html, yet it is listed once, at its first reference. The MP3 files
  // are not listed anywhere, because text was found.
  EXPECT_EQ(m["readingOrder"], json::array({ro_link("book/page.html", "application/xhtml+xml"),
                                            ro_link("book/text/second.htm", "application/xhtml+xml")}));
  EXPECT_EQ(m["resources"], json::array());
  // Labels are trimmed, and the h6 inside a paragraph still counts. The link in a span, the
  // heading without a link and the one without an href give no entry.
  EXPECT_EQ(m["toc"], json::array({toc_entry("book/page.html#t1", "One"), toc_entry("book/text/second.htm#u", "Two"),
                                   toc_entry("book/page.html#t2", "Three")}));
  // One position per full 1024 bytes, with at least one per document: 2100 bytes give 2 and the
  // 7-byte second.htm gives 1, so 3 in total.
  EXPECT_EQ(book->positions_list.total, 3u);
  EXPECT_TRUE(book->generated_resources.empty());
}

TEST(Daisy202, AudioModeListsEveryClipOnce) {
  const Files files = {
      {"ncc.html", ncc(heading("s1.smil#p2", "A") + heading("s2.smil", "B") + heading("missing.smil#x", "C"))},
      {"s1.smil", smil(par("p1", "", "one.mp3") + par("p2", "", "two.wav") + par("p3", "", "one.mp3"))},
      {"s2.smil", smil(par("q1", "", "audio/three.ogg") + par("q2", "", "two.wav"))},
  };
  const auto book = open_daisy(files);
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["conformsTo"], "https://readium.org/webpub-manifest/profiles/audiobook");
  // The first heading points at p2, but all clips of s1.smil are taken in document order, so
  // one.mp3 comes first. Its repeat in p3 and the repeat of two.wav in s2.smil are dropped, and
  // missing.smil adds nothing.
  EXPECT_EQ(m["readingOrder"], json::array({ro_link("one.mp3", "audio/mpeg"), ro_link("two.wav", "audio/wav"),
                                            ro_link("audio/three.ogg", "audio/ogg")}));
  // The key must be absent, not an empty array. Indexing a const json with a missing key is not
  // allowed, hence contains().
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_EQ(pubcore::model::positions_json(book->positions_list), R"({"positions":[],"total":0})");
}

TEST(Daisy202, TitleFallbacks) {
  struct Case {
    std::string head;
    std::string title;
  };
  const Case cases[] = {
      {"<title>  Spaced <b>bold</b> </title>", "Spaced bold"},
      {"<title/>", ""},
      {"", "DAISY"},
  };
  for (const auto& c : cases) {
    // The package has no t.html, and the book opens all the same: a text reference is enough to
    // choose text mode.
    const auto book = open_daisy({{"ncc.html", ncc(heading("s.smil", "x"), c.head)}, {"s.smil", smil(par("p", "t.html", ""))}});
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->publication_manifest["metadata"]["title"], c.title) << c.head;
  }
}

TEST(Daisy202, Failures) {
  struct Case {
    Files files;
    std::string error_prefix;
  };
  // A missing SMIL, a malformed one and an NCC without headings all end in the same message, since
  // each leaves nothing to read. Only a problem with the NCC itself has its own text.
  const Case cases[] = {
      {{{"ncc.html", ncc(heading("gone.smil#a", "x"))}}, "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {{{"ncc.html", ncc(heading("s.smil#a", "x"))}, {"s.smil", "<smil><broken"}}, "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {{{"ncc.html", ncc("")}}, "DAISY 2.02: smil에서 텍스트/오디오 못 찾음"},
      {{{"ncc.html", "<html><body>"}}, "ncc.html 파싱 실패: "},
      {{{"other.html", "<html/>"}}, "entry 'ncc.html' not found"},
  };
  for (const auto& c : cases) {
    const auto book = open_daisy(c.files);
    ASSERT_FALSE(book) << c.files.front().second;
    EXPECT_TRUE(book.error().starts_with(c.error_prefix)) << book.error();
  }
}

TEST(Daisy202, DeclaredEncodingIsHonoured) {
  // The escapes are EUC-KR bytes, two per syllable. The expected values are UTF-8, so the test
  // passes only if the parser converts from the declared encoding.
  const std::string euc_kr_ncc = "<?xml version=\"1.0\" encoding=\"euc-kr\"?>" + std::string(kXhtmlDoctype) +
                                 "<html><head><title>\xC7\xD1\xB1\xDB</title></head><body><h1><a href=\"s.smil\">"
                                 "\xC0\xE5</a></h1></body></html>";
  const auto book = open_daisy({{"ncc.html", euc_kr_ncc}, {"s.smil", smil(par("p", "t.html", ""))}});
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->publication_manifest["metadata"]["title"], "한글");
  EXPECT_EQ(book->publication_manifest["toc"][0]["title"], "장");
}
