/*
 * Tests how a reading order and the byte sizes of its resources become a list of positions, and
 * how that list is written as JSON. A resource gets one position per full 1024 bytes and at least
 * one. Most tests take sizes from a small table, while the last two read them from ZIP files made
 * by ZipBuilder. The written text is compared with a list built node by node through the JSON
 * library, so a change in either number formatting or key order shows up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "model/json_read.hpp"
#include "model/positions.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "zip/archive.hpp"

using namespace pubcore::model;
using nlohmann::json;
using pubcore::test_support::Method;
using pubcore::test_support::TempDir;
using pubcore::test_support::ZipBuilder;

namespace {

json item(const std::string& href, const std::string& type = "application/xhtml+xml") {
  return {{"href", href}, {"type", type}};
}

// The table is moved into the returned function, which therefore outlives the caller's map. An
// href that is not in the table has size 0, which yields a single position.
ResourceSize sizes(std::map<std::string, std::uint64_t> table) {
  return [table = std::move(table)](const std::string& href) -> std::uint64_t {
    const auto it = table.find(href);
    return it == table.end() ? 0 : it->second;
  };
}

// The list as the reader receives it.
json as_json(const PositionsList& list) { return json::parse(positions_json(list)); }

// The list built node by node with the JSON library, as one would without the items: the text of
// positions_json must be exactly what the library writes for it.
json reference_list(const json& reading_order, const std::vector<std::uint64_t>& counts) {
  std::uint64_t total = 0;
  // The sum is needed before the first position is made, because each totalProgression is divided
  // by it.
  for (const auto c : counts) total += c;
  json positions = json::array();
  std::uint64_t made = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const json& item = reading_order[k];
    // Looking up an absent key in a const JSON object is undefined, so contains is asked first.
    // Items that are not objects and members that are absent both become null.
    const auto member = [&](const char* key) { return item.is_object() && item.contains(key) ? item[key] : json(); };
    // i starts again for each resource while made runs on through the list. With counts {1, 2} the
    // last position has number 3, progression 1/2 and totalProgression 2/3.
    for (std::uint64_t i = 0; i < counts[k]; ++i, ++made)
      positions.push_back({{"href", member("href")},
                           {"type", member("type")},
                           {"locations",
                            {{"position", made + 1},
                             {"progression", double(i) / double(counts[k])},
                             {"totalProgression", double(made) / double(total)}}}});
  }
  return {{"positions", std::move(positions)}, {"total", total}};
}

// Counts runs of equal hrefs, so a, b, b gives {1, 2}. Neighbouring resources with the same href
// would merge into one run, so callers give neighbours different hrefs.
std::vector<std::uint64_t> counts_per_href(const json& list) {
  std::vector<std::uint64_t> counts;
  json last;
  for (const auto& p : list["positions"]) {
    // The check for empty opens the first run even when its href is null, which would otherwise
    // equal the initial value of last.
    if (counts.empty() || p["href"] != last) counts.push_back(0);
    ++counts.back();
    last = p["href"];
  }
  return counts;
}

// Lets a test change a few fields of default options inside a chained add call.
pubcore::test_support::EntryOptions options(auto&& set) {
  pubcore::test_support::EntryOptions o;
  set(o);
  return o;
}


}  // namespace

TEST(Positions, DividesResourcesIntoKilobytes) {
  const json ro = json::array({item("a.xhtml"), item("b.xhtml"), item("c.xhtml")});
  // Integer division decides the counts: 500 bytes give 0, raised to 1, 2048 give 2 and 5000 give
  // 4, so the total is 7.
  const json list = as_json(build_positions(ro, sizes({{"a.xhtml", 500}, {"b.xhtml", 2048}, {"c.xhtml", 5000}})));
  ASSERT_EQ(list["total"], 7);
  struct Expected {
    int position;
    double progression, total;
  };
  // Progression restarts with each resource and totalProgression does not. Position 5 is the
  // second of four in c.xhtml, hence 1/4 and 4/7.
  const Expected expected[] = {{1, 0, 0},          {2, 0, 1.0 / 7},    {3, 0.5, 2.0 / 7},  {4, 0, 3.0 / 7},
                               {5, 0.25, 4.0 / 7}, {6, 0.5, 5.0 / 7}, {7, 0.75, 6.0 / 7}};
  for (std::size_t i = 0; i < 7; ++i) {
    const json& loc = list["positions"][i]["locations"];
    EXPECT_EQ(loc["position"], expected[i].position);
    EXPECT_DOUBLE_EQ(loc["progression"].get<double>(), expected[i].progression);
    EXPECT_DOUBLE_EQ(loc["totalProgression"].get<double>(), expected[i].total);
  }
  EXPECT_EQ(counts_per_href(list), (std::vector<std::uint64_t>{1, 2, 4}));
  EXPECT_EQ(dump_json(list["positions"][0]),
            R"({"href":"a.xhtml","locations":{"position":1,"progression":0.0,"totalProgression":0.0},)"
            R"("type":"application/xhtml+xml"})");
}

// Counts whose progressions need every form of number (0.0, short and long fractions, exponents), odd
// hrefs and types (escapes, non-ASCII, bytes that are not UTF-8, numbers, absent), and a total large
// enough that totalProgression reads 1e-05 and below.
TEST(Positions, TextIsWhatTheJsonLibraryWritesForTheList) {
  const json ro = json::array({item("a \"q\" \\ \u0001.xhtml", "text/\xED\x95\x9C"), json{{"href", "bad\xff.xhtml"}},
                               json{{"href", 7}, {"type", json::array({1, 2})}}, json("not an object"),
                               item("big.xhtml"), item("seven.xhtml"), item("three.xhtml")});
  // The first four items are not in the table and get one position each. The 1023 spare bytes of
  // big.xhtml add none. The total is 150,014, so the second position has a totalProgression of
  // about 6.7e-06, which is written with an exponent.
  const PositionsList list = build_positions(
      ro, sizes({{"big.xhtml", 150'000 * 1024 + 1023}, {"seven.xhtml", 7 * 1024}, {"three.xhtml", 3 * 1024 + 5}}));
  std::vector<std::uint64_t> counts;
  for (const auto& i : list.items) counts.push_back(i.count);
  // The counts are checked before they serve as input for the reference, so a wrong count cannot
  // make both texts agree.
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 1, 1, 1, 150'000, 7, 3}));
  EXPECT_EQ(positions_json(list), dump_json(reference_list(ro, counts)));
}

// The text goes out in pieces as it is written; joined, they are the library's text byte for byte, also
// for the long books: one resource of 204,812 positions (its two numbers are written once and copied),
// 10,000 resources of two, and a resource count whose fractions are long.
TEST(Positions, PiecesJoinToTheLibrarysText) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> counts;
  };
  std::vector<std::uint64_t> many(10'000, 2);
  // One resource with a different count interrupts the long run of equal ones, so numbers carried
  // over from a neighbour would show.
  many[5'000] = 7;
  const Case cases[] = {{"one long resource", {204'812}},
                        {"ten thousand resources", many},
                        {"odd divisions", {3, 1, 97, 12'345, 1, 33}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json ro = json::array();
    std::map<std::string, std::uint64_t> table;
    for (std::size_t k = 0; k < c.counts.size(); ++k) {
      const std::string href = "text/chapter" + std::to_string(k) + ".xhtml";
      ro.push_back(item(href));
      // The added bytes stay below 1024 and so do not change the count, for example 97 * 1024 + 2
      // still gives 97.
      table[href] = c.counts[k] * 1024 + k % 1024;
    }
    const PositionsList list = build_positions(ro, sizes(table));
    std::string joined;
    std::size_t pieces = 0;
    EXPECT_TRUE(write_positions_json(list, [&](std::string_view piece) {
      // A piece ends at the position that reaches 64 KiB.
      EXPECT_LE(piece.size(), 64u * 1024 + 256);
      // The piece is copied during the call, since a string_view does not own its bytes.
      joined.append(piece);
      ++pieces;
      return true;
    }));
    EXPECT_EQ(joined, dump_json(reference_list(ro, c.counts)));
    // Full pieces are cut at about 64 KiB and the rest forms the last one: 200,000 bytes divided
    // by 65,536 give 3, so 4 pieces. The formula holds while the small overshoots and the last
    // piece together stay below 64 KiB.
    EXPECT_EQ(pieces, joined.size() / (64 * 1024) + 1);
    EXPECT_LE(positions_json_min_bytes(list), joined.size());
  }
}

// The length a text is sure to reach, known before it is written: exact where every number is short.
TEST(Positions, MinimumLengthIsNeverMoreThanTheText) {
  // The lists grow from no position through one and two to 123,457. Resources without an entry in
  // the table get one position each.
  const std::vector<PositionsList> lists = {
      PositionsList{},
      build_positions(json::array({item("a.xhtml")}), sizes({})),
      build_positions(json::array({item("a.xhtml"), json{{"href", 7}}}), sizes({})),
      build_positions(json::array({item("a \"b\".xhtml"), item("c.xhtml")}), sizes({{"c.xhtml", 123'456 * 1024}})),
  };
  // With no position, or one whose two fractions are both 0.0, no number is longer than its
  // minimum, so the bound equals the length.
  EXPECT_EQ(positions_json_min_bytes(lists[0]), positions_json(lists[0]).size());
  EXPECT_EQ(positions_json_min_bytes(lists[1]), positions_json(lists[1]).size());
  for (const auto& list : lists) EXPECT_LE(positions_json_min_bytes(list), positions_json(list).size());
  // Three quarters of the text or more for a long list, so a list far over a limit is known to be.
  EXPECT_GT(positions_json_min_bytes(lists[3]) * 4, positions_json(lists[3]).size() * 3);
}

TEST(Positions, ASinkThatStopsEndsTheWriting) {
  // 50,000 positions make several megabytes of text, far more than the two pieces the sink takes.
  const PositionsList list = build_positions(json::array({item("a.xhtml")}), sizes({{"a.xhtml", 50'000 * 1024}}));
  int calls = 0;
  // The sink accepts the first piece and refuses the second. The writer must then return false and
  // not call it again, so calls stays at 2.
  EXPECT_FALSE(write_positions_json(list, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

TEST(Positions, CountThresholds) {
  // A kilobyte counts once it is full: 2047 bytes still give one position and 2048 give two. Sizes
  // below 1024, zero included, are raised to one.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1},    {1023, 1}, {1024, 1},
                                                           {2047, 1}, {2048, 2}, {3072, 3}};
  for (const auto& [size, count] : cases) {
    const json list = as_json(build_positions(json::array({item("x")}), sizes({{"x", size}})));
    EXPECT_EQ(list["total"], count) << size;
  }
}

TEST(Positions, HrefsCleanedForSizeButKeptInPositions) {
  const json ro = json::array({item("ch%201.xhtml#frag"), json{{"type", "text/html"}}, json{{"href", 5}}});
  // The size is looked up under "ch 1.xhtml", with the fragment cut off and %20 decoded, and 4096
  // bytes give four positions. The other two items have no usable href and get one each, so the
  // total is 6 and they sit at indexes 4 and 5.
  const json list = as_json(build_positions(ro, sizes({{"ch 1.xhtml", 4096}})));
  ASSERT_EQ(list["total"], 6);
  EXPECT_EQ(list["positions"][0]["href"], "ch%201.xhtml#frag");
  EXPECT_EQ(list["positions"][4]["href"], nullptr);
  EXPECT_EQ(list["positions"][4]["type"], "text/html");
  EXPECT_EQ(list["positions"][5]["href"], 5);
  EXPECT_EQ(list["positions"][5]["type"], nullptr);
}

TEST(Positions, EmptyReadingOrder) {
  EXPECT_EQ(positions_json(build_positions(json::array(), sizes({}))), R"({"positions":[],"total":0})");
  EXPECT_EQ(positions_json(PositionsList{}), R"({"positions":[],"total":0})");
  // A reading order that is not an array counts as empty.
  EXPECT_EQ(positions_json(build_positions(json::object(), sizes({}))), R"({"positions":[],"total":0})");
}

TEST(Positions, BoundedTotal) {
  const json ro = json::array({item("huge"), item("small")});
  // 2^40 bytes would make 2^30 positions, and the limit cuts them to 100. The small resource still
  // gets its one position, so the total ends one above the limit.
  const json list = as_json(build_positions(ro, sizes({{"huge", std::uint64_t{1} << 40}}), 100));
  EXPECT_EQ(list["total"], 101);
  EXPECT_EQ(list["positions"].back()["href"], "small");
}

TEST(Positions, LongHrefsBoundTheText) {
  const std::string href(1 << 20, 'h');
  // Each position repeats its href of 1 MiB, so here the length of the text limits the count long
  // before the number of positions would. The item after it must still keep one position.
  const PositionsList list =
      build_positions(json::array({item(href), item("next")}), sizes({{href, std::uint64_t{1} << 40}}));
  EXPECT_GE(list.total, 2u);
  EXPECT_LE(list.total * href.size(), kMaxPositionsJsonBytes);
  EXPECT_EQ(list.items.back().count, 1u);
}

TEST(Positions, GeneratedResources) {
  // The size is the length of the generated bytes: 3000 give two positions. The fragment is
  // dropped for the lookup, and an href that was not generated still gets one.
  const std::unordered_map<std::string, std::vector<std::uint8_t>> generated = {
      {"a.xhtml", std::vector<std::uint8_t>(3000)}};
  const json list = as_json(build_positions(generated, json::array({item("a.xhtml#x"), item("gone.xhtml")})));
  EXPECT_EQ(counts_per_href(list), (std::vector<std::uint64_t>{2, 1}));
}

// A reading order as long as the directory must not compare every item with every entry name.
TEST(Positions, ExactNamesInALongReadingOrderAreLookedUpOnce) {
  // Comparing all pairs would take 3.6 billion comparisons. No time is asserted, so a return to
  // that shows as a very slow test. The count also stays below the 65,535 entries at which
  // ZipBuilder adds ZIP64 end records.
  constexpr int kItems = 60'000;
  TempDir dir;
  const auto path = dir.path() / "book.zip";
  ZipBuilder b;
  for (int i = 0; i < kItems; ++i) b.add("e" + std::to_string(i) + ".xhtml", "");
  b.write(path);
  auto archive = pubcore::zip::Archive::open(path);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  json ro = json::array();
  // None of these names is in the archive, so a plain search would run through all entries for
  // each item.
  for (int i = 0; i < kItems; ++i) ro.push_back(item("m" + std::to_string(i) + ".xhtml"));
  EXPECT_EQ(build_positions(*archive, ro, EntryNames::Exact).total, std::uint64_t{kItems});
}

TEST(Positions, PackageEntriesByDeclaredSize) {
  TempDir dir;
  const std::string nfc = "\xED\x95\x9C.xhtml";                    // 한.xhtml composed
  const std::string nfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB.xhtml";  // the same, decomposed
  const auto path = dir.path() / "book.zip";
  // The entries cover a compressed one, a name in decomposed form, a declared size of 2^40 over
  // four stored bytes, and one with the encryption bit set.
  ZipBuilder()
      .add("a.xhtml", std::string(4096, 'a'), Method::Deflate)
      .add(nfd, std::string(3000, 'b'), Method::Stored, options([](auto& o) { o.utf8_flag = true; }))
      .add("liar.xhtml", "tiny", Method::Stored, options([](auto& o) { o.declared_size = std::uint64_t{1} << 40; }))
      .add("locked.xhtml", std::string(5000, 'c'), Method::Stored, options([](auto& o) { o.extra_flags = 1; }))
      .write(path);
  auto archive = pubcore::zip::Archive::open(path);
  ASSERT_TRUE(archive.has_value()) << archive.error();
  const json ro = json::array(
      {item("a.xhtml"), item(nfc), item("missing.xhtml"), item("liar.xhtml"), item("locked.xhtml")});

  // The compressed entry counts by its uncompressed 4096 bytes. The composed href finds the
  // decomposed name, and 3000 bytes give two positions. The missing, misdeclared and encrypted
  // entries get one each, although 5000 bytes would otherwise make four.
  EXPECT_EQ(counts_per_href(as_json(build_positions(*archive, ro, EntryNames::Tolerant))),
            (std::vector<std::uint64_t>{4, 2, 1, 1, 1}));
  // Exact names are compared byte for byte, so the composed href finds nothing and falls to one
  // position.
  EXPECT_EQ(counts_per_href(as_json(build_positions(*archive, ro, EntryNames::Exact))),
            (std::vector<std::uint64_t>{4, 1, 1, 1, 1}));
}
