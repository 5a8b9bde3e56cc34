/*
 * Feeds randomly damaged ZIP archives to the reader. The seeds are one archive per compression
 * method used with the builder plus three fixtures; a round copies one seed, changes up to six
 * places, writes the copy to the test's folder and opens it. If it opens, up to eight entries are
 * read whole, read by range and looked up by name. A failed open or read passes as long as it
 * carries a message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "zip/archive.hpp"
#include "zip_test_dir.hpp"

namespace pubcore::zip {
namespace {

using test_support::EntryOptions;
using test_support::Method;
using test_support::ZipBuilder;

std::vector<std::string> seed_archives() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 31 % 977) + "\n";
  std::vector<std::string> seeds;
  for (Method m : {Method::Stored, Method::Deflate, Method::Bzip2, Method::Lzma, Method::Xz, Method::Zstd}) {
    ZipBuilder b;
    b.add("a.txt", text, m);
    b.add("b", text.substr(0, 500), m, {.raw_name = "b/\xC7\xD1.txt"});
    b.add("c", "x", m, {.data_descriptor = true, .zip64 = true});
    seeds.push_back(b.str());
  }
  for (const char* name : {"deflate64.zip", "ppmd.zip", "lzma7z.zip"}) {
    std::ifstream in(std::filesystem::path(VV_SOURCE_DIR) / "pubcore/tests/fixtures/zip" / name, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// Damaged archives must open or fail with a text, and every read must end the same way: no crash,
// no hang, no runaway memory (the sanitizer build runs this too).
TEST_F(ZipTest, DamagedArchivesFailWithTextOnly) {
  const auto seeds = seed_archives();
  std::mt19937 random(20261217);
  const auto path = dir_ / "damaged.zip";
  int opened = 0;
  for (int round = 0; round < 450; ++round) {
    std::string bytes = seeds[round % seeds.size()];
    const int changes = 1 + static_cast<int>(random() % 6);
    // A cut at position 0 empties the string, and the modulo below would then divide by zero.
    for (int k = 0; k < changes && !bytes.empty(); ++k) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] ^= static_cast<char>(1 << (random() % 8)); break;
        case 2: bytes[at] = (random() % 2) != 0 ? '\xFF' : '\0'; break;
        default:
          // Cuts are possible in only 23 of the 450 rounds (0, 20, ... 440), because a ZIP's
          // directory sits at the end and a cut usually loses it. Stepping by 20 over 9 seeds
          // still reaches each seed.
          if (round % 20 == 0) bytes.resize(at);
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    auto archive = Archive::open(path);
    if (!archive) {
      EXPECT_FALSE(archive.error().empty());
      continue;
    }
    ++opened;
    for (std::size_t i = 0; i < archive->size() && i < 8; ++i) {
      auto whole = archive->read(i);
      if (!whole) {
        EXPECT_FALSE(whole.error().empty());
      }
      auto range = archive->read_range(i, 100, 1000);
      if (!range) {
        EXPECT_FALSE(range.error().empty());
      }
      // The name comes from the directory itself, so some index must match, if only an earlier
      // entry of the same name.
      auto found = archive->find(archive->entry(i).name);
      EXPECT_TRUE(found.has_value());
    }
    (void)archive->find("b/한.txt");
  }
  EXPECT_GT(opened, 100);  // the damage must leave enough archives readable to reach the decoders
}

}  // namespace
}  // namespace pubcore::zip
