/*
 * Converts small packages built in a temporary ZIP and compares the resulting Book, or the error
 * text, with what is written out here. Two formats are covered: a packaged web publication, whose
 * manifest.json is carried over with its links rewritten, and LPF, whose publication.json is
 * mapped to a new audiobook manifest. Whole-package tests go through convert(), which hands the
 * opened archive and its path to the converter. The helpers for link rewriting, durations,
 * localized text and single links are also tested directly, so a failing conversion can be traced
 * to one of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/lpf.hpp"
#include "formats/rwpm_package.hpp"
#include "formats/webpub.hpp"
#include "formats_test_package.hpp"
#include "model/json_read.hpp"

using namespace pubcore::formats;
using namespace pubcore::formats::testing;
using nlohmann::json;

namespace {

// The pair that conversion puts at the end of a manifest's links. JSON arrays compare in order, so
// expectations must list kSelf before kPositions.
const json kSelf = {{"rel", "self"}, {"href", "manifest.json"}, {"type", "application/webpub+json"}};
const json kPositions = {{"rel", "http://readium.org/position-list"},
                         {"href", "positions.json"},
                         {"type", "application/vnd.readium.position-list+json"}};

// `extra` is taken by value so that the manifest can be appended to the caller's entries. The
// manifest is passed as a JSON value and is therefore well formed; malformed text has to go
// through convert() directly.
std::expected<pubcore::model::Book, std::string> open_rwpm(const json& manifest, Files extra = {}) {
  extra.emplace_back("manifest.json", manifest.dump());
  return convert(extra, convert_rwpm_package);
}

// Takes raw text rather than a JSON value, so the failure cases can pass broken JSON through the
// same path.
std::expected<pubcore::model::Book, std::string> open_lpf(const std::string& publication) {
  return convert({{"publication.json", publication}}, convert_lpf);
}

}  // namespace

// A link is dropped only when its rel is a string equal to one of the two standard values. "SELF"
// and the array ["self"] both stay, as does a link without rel, and the survivors keep their
// order. A links value that is null or an object counts as no links, which leaves just the
// standard pair.
TEST(RewriteManifestLinks, DropsOnlyExactSelfAndPositionLinksThenAppendsStandardPair) {
  const json alternate = {{"rel", "alternate"}, {"href", "book.epub"}};
  const json array_rel = {{"rel", json::array({"self"})}, {"href", "x"}};
  const json no_rel = {{"href", "y"}};
  const json links = json::array({{{"rel", "self"}, {"href", "https://example.org/m.json"}},
                                  alternate,
                                  {{"rel", "http://readium.org/position-list"}, {"href", "p.json"}},
                                  {{"rel", "SELF"}, {"href", "z"}},
                                  array_rel,
                                  no_rel});
  const json expected = json::array({alternate, {{"rel", "SELF"}, {"href", "z"}}, array_rel, no_rel, kSelf, kPositions});
  EXPECT_EQ(rewrite_manifest_links(links), expected);
  EXPECT_EQ(rewrite_manifest_links(json()), json::array({kSelf, kPositions}));
  EXPECT_EQ(rewrite_manifest_links(json::object()), json::array({kSelf, kPositions}));
}

// The manifest has no links of its own, so the expected value is a copy with the pair added.
// Unknown keys such as "custom" and "extra" must survive unchanged.
TEST(PackagedWebPublication, KeepsEverythingButLinks) {
  const json manifest = {
      {"@context", "https://readium.org/webpub-manifest/context.jsonld"},
      {"metadata", {{"title", "제목"}, {"language", "ko"}, {"custom", {1, 2}}}},
      {"readingOrder", json::array({{{"href", "a.xhtml"}, {"type", "application/xhtml+xml"}}})},
      {"toc", json::array({{{"href", "a.xhtml"}, {"title", "A"}}})},
      {"extra", true},
  };
  // The run of equal bytes deflates to far less than 3000 bytes, so the two positions expected
  // below reflect the uncompressed size.
  const auto book = open_rwpm(manifest, {{"a.xhtml", std::string(3000, 'x')}});
  ASSERT_TRUE(book) << book.error();
  auto expected = manifest;
  expected["links"] = json::array({kSelf, kPositions});
  EXPECT_EQ(book->publication_manifest, expected);
  EXPECT_EQ(book->source.kind, pubcore::model::BookSource::Kind::Zip);
  EXPECT_TRUE(book->generated_resources.empty());
  EXPECT_EQ(book->positions_list.total, 2u);
}

// A single reading order entry whose type is not exactly an HTML one brings the total to 0 for the
// whole book, even when the others qualify: xhtml and html give 2, and adding the image gives 0. A
// missing type, a numeric type and "text/HTML" all disqualify. An entry that names no file in the
// ZIP still counts as one position.
TEST(PackagedWebPublication, PositionsOnlyForAllHtmlReadingOrders) {
  const json xhtml = {{"href", "a.xhtml"}, {"type", "application/xhtml+xml"}};
  const json html = {{"href", "b.html"}, {"type", "text/html"}};
  const json image = {{"href", "c.jpg"}, {"type", "image/jpeg"}};
  const json untyped = {{"href", "b.html"}};
  const json number_type = {{"href", "b.html"}, {"type", 3}};
  const json upper = {{"href", "b.html"}, {"type", "text/HTML"}};
  struct Case {
    json reading_order;
    int total;
  };
  const Case cases[] = {
      {json::array({xhtml, html}), 2},     {json::array({xhtml, html, image}), 0},
      {json::array({xhtml, untyped}), 0},  {json::array({xhtml, number_type}), 0},
      {json::array({upper}), 0},           {json::array({{{"href", "missing.xhtml"}, {"type", "text/html"}}}), 1},
  };
  for (const auto& c : cases) {
    // Both files hold four bytes, so each contributes the minimum of one position.
    const auto book = open_rwpm({{"readingOrder", c.reading_order}}, {{"a.xhtml", "<a/>"}, {"b.html", "<b/>"}});
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->positions_list.total, c.total) << c.reading_order;
    // The serialized list must have as many elements as the total says, including none at all for
    // 0.
    EXPECT_EQ(nlohmann::json::parse(pubcore::model::positions_json(book->positions_list))["positions"].size(), static_cast<std::size_t>(c.total));
  }
}

// The href is cut at "#" and decoded to find the entry "ch 1.xhtml", while the position keeps the
// href as the manifest wrote it. The total of 4 proves the lookup worked, since an entry that is
// not found would count as 1.
TEST(PackagedWebPublication, PositionsMeasureEntriesByExactName) {
  const auto book = open_rwpm({{"readingOrder", json::array({{{"href", "ch%201.xhtml#p"}, {"type", "text/html"}}})}},
                              {{"ch 1.xhtml", std::string(5000, 'x')}});
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->positions_list.total, 4u);
  EXPECT_EQ(nlohmann::json::parse(pubcore::model::positions_json(book->positions_list))["positions"][0]["href"], "ch%201.xhtml#p");
}

// An absent, empty or non-array readingOrder and a top-level array all give the same error. Broken
// JSON and 200 nested arrays fail in the parser instead; only the prefix is compared there because
// the parser's own text follows it.
TEST(PackagedWebPublication, Failures) {
  struct Case {
    std::string manifest;
    std::string error_prefix;
  };
  const Case cases[] = {
      {R"({"readingOrder": []})", "readingOrder 비어 있음"},
      {R"({"metadata": {}})", "readingOrder 비어 있음"},
      {R"({"readingOrder": {"href": "a"}})", "readingOrder 비어 있음"},
      {R"([{"readingOrder": [{"href": "a"}]}])", "readingOrder 비어 있음"},
      {R"({"readingOrder": [)", "manifest.json 파싱 실패: "},
      {std::string(200, '[') + std::string(200, ']'), "manifest.json 파싱 실패: "},
  };
  for (const auto& c : cases) {
    const auto book = convert({{"manifest.json", c.manifest}}, convert_rwpm_package);
    ASSERT_FALSE(book) << c.manifest;
    EXPECT_TRUE(book.error().starts_with(c.error_prefix)) << book.error();
  }
  // Without manifest.json the archive's own message is passed on, with no prefix.
  const auto missing = convert({{"other.json", "{}"}}, convert_rwpm_package);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "entry 'manifest.json' not found");
}

// The prefix must be "PT" or "pt", not a mixture, while the unit letters may be in either case.
// Digits without a unit are ignored, so "PT90" is 0 and "PT1S2" is 1, but a unit without digits
// makes the whole text invalid. Days are not accepted. In the hour overflow case 306 nines still
// fit a double, and multiplying by 3600 is what passes its maximum of about 1.8e308. A fraction
// too small for a double becomes 0 and is kept.
TEST(LpfDuration, ParsesTimeDurations) {
  struct Case {
    std::string text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"PT1H30M", 5400.0}, {"PT1.5S", 1.5},     {"PT", 0.0},          {"PT90", 0.0},     {"pt2m5s", 125.0},
      {"PT1.M", 60.0},     {".5", std::nullopt}, {"PT.5S", 0.5},      {"P1D", std::nullopt},
      {"PT1D", std::nullopt}, {"Pt1S", std::nullopt}, {"pT1S", std::nullopt}, {"PTS", std::nullopt},
      {"PT.S", std::nullopt}, {"PT1.2.3S", std::nullopt}, {"PT1S2", 1.0}, {"PT 1S", std::nullopt},
      {"PT1h1m1s", 3661.0},
      // Overflow to infinity is left out rather than written as a number JSON cannot hold.
      {"PT" + std::string(400, '9') + "S", std::nullopt},
      {"PT" + std::string(306, '9') + "H", std::nullopt},
      {"PT0." + std::string(400, '0') + "1S", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(lpf_duration(c.text), c.seconds) << c.text;
}

// Usable means a string, or an object whose "value" is a string; an empty string qualifies and
// ends the search. In an array, unusable elements are skipped, so 1 is passed over and "v" wins
// before "later". An object keyed by language has no "value" and yields nothing, and arrays are
// not searched inside arrays.
TEST(LocalizedString, TakesFirstUsableText) {
  struct Case {
    json value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"title", "title"},
      {json::array({"", "second"}), ""},
      {json::array({1, {{"value", "v"}}, "later"}), "v"},
      {{{"value", ""}, {"language", "en"}}, ""},
      {{{"en", "English"}}, std::nullopt},
      {{{"value", 3}}, std::nullopt},
      {json::array({1, json::array()}), std::nullopt},
      {42, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(localized_string(c.value), c.text) << c.value;
}

// A plain string is taken as the url and its type comes from the extension. In an object a string
// encodingFormat wins over the extension: a.mp3 becomes audio/ogg. With the number 3 the extension
// decides, and the unknown .xyz gives application/octet-stream. A duration or name that cannot be
// used is left out without rejecting the link, whereas a missing or non-string url rejects it.
// Other keys, such as rel, are not copied.
TEST(LpfLink, MapsEntries) {
  struct Case {
    json entry;
    std::optional<json> link;
  };
  const Case cases[] = {
      {"track.mp3", json{{"href", "track.mp3"}, {"type", "audio/mpeg"}}},
      {"track.m4a", json{{"href", "track.m4a"}, {"type", "audio/mp4"}}},
      {{{"url", "a.mp3"}, {"encodingFormat", "audio/ogg"}, {"name", json::array({"", "B"})}, {"duration", "PT2M5S"},
        {"rel", "x"}},
       json{{"duration", 125.0}, {"href", "a.mp3"}, {"title", ""}, {"type", "audio/ogg"}}},
      {{{"url", "b.xyz"}, {"encodingFormat", 3}, {"duration", "P1D"}, {"name", {{"en", "B"}}}},
       json{{"href", "b.xyz"}, {"type", "application/octet-stream"}}},
      {{{"url", 5}}, std::nullopt},
      {{{"href", "a.mp3"}}, std::nullopt},
      {5, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto link = lpf_link(c.entry);
    EXPECT_EQ(link, c.link) << c.entry;
  }
  // Key order as written: duration, href, title, type.
  EXPECT_EQ(lpf_link(cases[2].entry)->dump(),
            R"({"duration":125.0,"href":"a.mp3","title":"","type":"audio/ogg"})");
}

// The number 7 in the reading order is skipped and the rest keep their order. Because the
// publication has resources, its links are not read: ignored.css appears nowhere, and the
// manifest's links are the standard pair alone. An audiobook gets an empty positions list.
TEST(Lpf, BuildsAudiobookManifest) {
  const auto book = open_lpf(R"({
    "name": [{"value": "책 제목", "language": "ko"}], "id": "urn:isbn:1", "inLanguage": "ko",
    "readingOrder": ["one.mp3", {"url": "two.m4a", "duration": "PT1M"}, 7],
    "resources": [{"url": "cover.jpg"}], "links": [{"url": "ignored.css"}]})");
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"], json({{"conformsTo", "https://readium.org/webpub-manifest/profiles/audiobook"},
                                 {"identifier", "urn:isbn:1"},
                                 {"language", "ko"},
                                 {"title", "책 제목"}}));
  EXPECT_EQ(m["readingOrder"], json::array({{{"href", "one.mp3"}, {"type", "audio/mpeg"}},
                                            {{"duration", 60.0}, {"href", "two.m4a"}, {"type", "audio/mp4"}}}));
  EXPECT_EQ(m["resources"], json::array({{{"href", "cover.jpg"}, {"type", "image/jpeg"}}}));
  EXPECT_EQ(m["links"], json::array({kSelf, kPositions}));
  EXPECT_FALSE(m.contains("toc"));
  EXPECT_EQ(pubcore::model::positions_json(book->positions_list), R"({"positions":[],"total":0})");
}

// The archive is opened here rather than through open_lpf because the path is needed for
// comparison: it becomes the identifier when the publication has no id. A name keyed by language
// and an inLanguage array are both unusable, so the defaults "Audiobook" and "und" apply. With no
// resources key, the links supply the resources.
TEST(Lpf, FallsBackForMissingMetadata) {
  const auto path_holder = write_package({{"publication.json",
                                           R"({"name": {"en": "x"}, "inLanguage": ["ko"], "readingOrder": ["a.mp3"],
                                               "links": [{"url": "s.css", "encodingFormat": "text/css"}]})"}});
  auto archive = pubcore::zip::Archive::open(path_holder);
  ASSERT_TRUE(archive);
  const auto book = convert_lpf(*archive, path_holder);
  ASSERT_TRUE(book) << book.error();
  const auto& m = book->publication_manifest;
  EXPECT_EQ(m["metadata"]["title"], "Audiobook");
  EXPECT_EQ(m["metadata"]["language"], "und");
  EXPECT_EQ(m["metadata"]["identifier"], path_holder.string());
  EXPECT_EQ(m["resources"], json::array({{{"href", "s.css"}, {"type", "text/css"}}}));

  // A resources key that is not an array hides links.
  const auto hidden = open_lpf(R"({"readingOrder": ["a.mp3"], "resources": {}, "links": ["b.css"]})");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->publication_manifest["resources"], json::array());
}

// A reading order whose entries are all unusable fails just like an empty one. The trailing comma
// and the 130 nested arrays are refused while parsing, before any reading order is looked at.
TEST(Lpf, Failures) {
  struct Case {
    std::string publication;
    std::string error_prefix;
  };
  const Case cases[] = {
      {R"({"readingOrder": [5, {"url": 3}]})", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": []})", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": "a.mp3"})", "LPF readingOrder 비어 있음"},
      {R"(["a.mp3"])", "LPF readingOrder 비어 있음"},
      {R"({"readingOrder": ["a.mp3"],})", "publication.json 파싱 실패: "},
      {std::string(130, '[') + std::string(130, ']'), "publication.json 파싱 실패: "},
  };
  for (const auto& c : cases) {
    const auto book = open_lpf(c.publication);
    ASSERT_FALSE(book) << c.publication;
    EXPECT_TRUE(book.error().starts_with(c.error_prefix)) << book.error();
  }
}

// The name holds 300 brackets, an escaped quote and a brace. If the depth check counted brackets
// within strings, or took the escaped quote for the end of the string, this valid publication
// would be refused.
TEST(Lpf, BracketsInsideStringsAreNotNesting) {
  const auto book = open_lpf(R"({"name": ")" + std::string(300, '[') + R"(\"{", "readingOrder": ["a.mp3"]})");
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->publication_manifest["metadata"]["title"], std::string(300, '[') + "\"{");
}
