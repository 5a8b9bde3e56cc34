/*
 * Checks how a web publication manifest is built and written, and how JSON from a package is read.
 * Building and dumping are compared byte for byte. Parsing is tested on both sides of its depth
 * and string length limits, so that neither valid input is refused nor excess accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/json_read.hpp"
#include "model/manifest.hpp"

using namespace pubcore::model;
using nlohmann::json;

namespace {
// A fixed set of metadata, so that the tests differ only in the lists they pass.
ManifestFields fields() { return {"Title", "en", "urn:x", std::string(kProfileEpub)}; }
}  // namespace

// "@" sorts before the letters, which puts "@context" first, and "readingOrder" precedes
// "resources" because "a" sorts before "s". Leaving out the toc argument omits the key.
TEST(Manifest, KeysWrittenInByteOrderWithoutToc) {
  const json manifest = build_webpub_manifest(fields(), json::array(), json::array());
  EXPECT_FALSE(manifest.contains("toc"));
  EXPECT_EQ(dump_json(manifest),
            R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
            R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
            R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
            R"("type":"application/vnd.readium.position-list+json"}],)"
            R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/epub",)"
            R"("identifier":"urn:x","language":"en","title":"Title"},"readingOrder":[],"resources":[]})");
}

TEST(Manifest, KeepsGivenListsAndToc) {
  const json reading_order = json::array({{{"href", "b.html"}, {"type", "text/html"}}});
  const json resources = json::array({{{"href", "a.css"}, {"type", "text/css"}}});
  // An empty toc that is passed explicitly must be written, unlike one that is left out.
  const json toc = json::array();
  json manifest = build_webpub_manifest(fields(), reading_order, resources, toc);
  EXPECT_EQ(manifest["readingOrder"], reading_order);
  EXPECT_EQ(manifest["resources"], resources);
  ASSERT_TRUE(manifest.contains("toc"));
  EXPECT_EQ(manifest["toc"], toc);
  // Keys added later by a format reader land in their sorted places.
  manifest["metadata"]["author"] = "A";
  // "author" sorts before "conformsTo", so it comes first although it was added last.
  EXPECT_EQ(manifest["metadata"].begin().key(), "author");
}

// The inputs that must fail are all properly closed, so depth is the only reason to refuse them.
// Objects count toward it as arrays do.
TEST(PackageJson, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_package_json(nested(kJsonMaxDepth)).has_value());
  EXPECT_FALSE(parse_package_json(nested(kJsonMaxDepth + 1)).has_value());
  EXPECT_FALSE(parse_package_json(nested(100000)).has_value());
  std::string deep_objects;
  for (int i = 0; i < 200; ++i) deep_objects += R"({"a":)";
  deep_objects += "1" + std::string(200, '}');
  EXPECT_FALSE(parse_package_json(deep_objects).has_value());
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_package_json("[\"" + std::string(500, '[') + "\\\"\"]").has_value());
}

// The backslash count is even, so they pair up and the closing quote is not escaped. Decoded, the
// key would have 524289 characters, well under the limit; it fails because 1048578 are written.
TEST(PackageJson, StringLimit) {
  const auto named = [](std::size_t length) { return "{\"name\":\"" + std::string(length, 'A') + "\"}"; };
  EXPECT_TRUE(parse_package_json(named(kMaxJsonStringBytes)).has_value());
  EXPECT_EQ(parse_package_json(named(kMaxJsonStringBytes + 1)).error(), "JSON string longer than 1048576 bytes");
  // Escapes count as written (here half as many backslashes once decoded); keys are strings too.
  EXPECT_FALSE(parse_package_json("{\"" + std::string(kMaxJsonStringBytes + 2, '\\') + "\":1}").has_value());
}

TEST(PackageJson, LongArraysStayLinear) {
  std::string list = "[";
  for (int i = 0; i < 200000; ++i) list += R"({"href":"a.html"},)";
  // The closing empty object follows the last comma, which makes 200001 elements.
  list += "{}]";
  const auto value = parse_package_json(list);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->size(), 200001u);
}

// Invalid UTF-8 is refused when parsing, whereas dump_json replaces it.
TEST(PackageJson, MalformedAndValid) {
  EXPECT_FALSE(parse_package_json("{").has_value());
  EXPECT_FALSE(parse_package_json("").has_value());
  EXPECT_FALSE(parse_package_json("{\"a\":\"\xFF\"}").has_value());
  // A number beyond a double is an error of its own kind in the parser; it fails like any other.
  EXPECT_FALSE(parse_package_json("{\"duration\":1e999}").has_value());
  const auto ok = parse_package_json(R"({"b":[1,{"c":null}],"a":"x"})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["b"][1]["c"], nullptr);
}

// By default nlohmann's dump throws on invalid UTF-8. A file path used as an identifier may
// contain such bytes, so FF has to come out as U+FFFD, the bytes EF BF BD.
TEST(DumpJson, ReplacesInvalidUtf8) {
  const json value = {{"identifier", std::string("/books/\xFF.pdf")}};
  EXPECT_EQ(dump_json(value), "{\"identifier\":\"/books/\xEF\xBF\xBD.pdf\"}");
}
