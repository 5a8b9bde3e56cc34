// Damaged packages: every cut or flipped byte gives a book or a failure text, never a crash or a hang.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "epub_test_package.hpp"
#include "formats/open_publication.hpp"
#include "resource/resource.hpp"

namespace pubcore::epub {
namespace {

using resource::read_resource;

using nlohmann::json;

// Returns the raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The same path is rewritten for each damaged copy, so old content must go, or a shorter copy
// would keep the previous tail.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Opens the damaged copy and reads everything its manifest names.
void open_and_read_all(const std::filesystem::path& path) {
  const auto book = formats::open_publication(path);
  if (!book) {
    EXPECT_FALSE(book.error().empty());
    return;
  }
  for (const char* key : {"readingOrder", "resources"}) {
    for (const json& link : book->publication_manifest[key]) {
      const auto resource = read_resource(*book, link.value("href", std::string()));
      if (!resource) {
        // A failed read is an accepted outcome here, provided that it explains itself.
        EXPECT_FALSE(resource.error().empty());
      }
    }
  }
}

// Makes 150 damaged copies of `original`, which must not be empty because its size is used as a
// divisor. The fixed seed gives the same sequence on every run, so a failure can be repeated.
void damage(const std::string& original, unsigned seed) {
  std::mt19937 rng(seed);
  const auto path = testing::temp_file("damaged.epub");
  for (int i = 0; i < 150; ++i) {
    std::string copy = original;
    // A third of the rounds cut the file, a third flip bytes anywhere and a third flip within the
    // last 2048 bytes.
    if (i % 3 == 0) {
      // The new length lies between 0 and size - 1, so at least one byte is lost and an empty file
      // is possible.
      copy.resize(rng() % copy.size());
    } else {
      // Flips land near the end more often, where the central directory lies.
      const std::size_t span = i % 3 == 1 ? copy.size() : std::min<std::size_t>(copy.size(), 2048);
      // Positions count back from the last byte. The XOR value runs from 1 to 255, so no single
      // flip leaves its byte unchanged.
      for (int flips = 0; flips < 4; ++flips)
        copy[copy.size() - 1 - rng() % span] ^= static_cast<char>(1 + rng() % 255);
    }
    write_file(path, copy);
    open_and_read_all(path);
  }
}

TEST(DamagedPackage, SyntheticBookWithFontsAndEncryption) {
  testing::TestEpub epub;
  epub.opf.manifest = testing::item("c1", "c1.xhtml", "application/xhtml+xml") +
                      testing::item("nav", "nav.xhtml", "application/xhtml+xml", "properties=\"nav\"") +
                      testing::item("f", "f.otf", "font/otf");
  epub.opf.spine = testing::itemref("c1");
  epub.files["OEBPS/c1.xhtml"] = testing::xhtml(std::string(5000, 'x'));
  epub.files["OEBPS/nav.xhtml"] = testing::xhtml("<nav><ol><li><a href=\"c1.xhtml\">1</a></li></ol></nav>");
  epub.files["OEBPS/f.otf"] = "OTTO" + std::string(2000, '\x01');
  epub.files["META-INF/encryption.xml"] =
      "<encryption xmlns:e=\"http://www.w3.org/2001/04/xmlenc#\"><e:EncryptedData><e:EncryptionMethod "
      "Algorithm=\"http://www.idpf.org/2008/embedding\"/><e:CipherData><e:CipherReference URI=\"OEBPS/f.otf\"/>"
      "</e:CipherData></e:EncryptedData></encryption>";
  damage(read_file(epub.write()), 1);
}

TEST(DamagedPackage, RealBook) {
  const auto path = std::filesystem::path(VV_CORPUS_DIR) / "epub" / "regime-anticancer-arabic.epub";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing";
  damage(read_file(path), 2);
}

}  // namespace
}  // namespace pubcore::epub
