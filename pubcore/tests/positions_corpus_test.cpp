// The positions list of every corpus book keeps its exact JSON text. The lengths and SHA-256 digests below
// were recorded with pubcore-inspect at a0a96e4, when each position was still a tree of JSON values; the
// page and stored reading places depend on every byte (hrefs, numbers and their formatting).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/json_read.hpp"
#include "formats/open_publication.hpp"

namespace pubcore::model {
namespace {

struct Recorded {
  const char* file;  // under the corpus folder
  std::size_t bytes;
  const char* sha256;
};

constexpr const char* kEmpty = "c269de95fd5dd84109b0beb687db5253bfa75a151e30e76773801f1547c5cee4";

const Recorded kRecorded[] = {
    {"daisy/dontworrybehappy-202.zip", 1525, "ff21f4327d8cfd156b4bd3916aa40e2212940e0c85c9447319ae592c147528b3"},
    {"epub/accessible_epub_3.epub", 36391, "b553173b05ccc8c76fa3926d5905af08dc387890e59b4d98ce5b9025b24f579b"},
    {"epub/childrens-literature.epub", 53611, "fb5dceb3768ccd113c8da47057fc8e2a3f03ba9dc49a5bb0548929e25cda0c08"},
    {"epub/kusamakura-japanese-vertical-writing.epub", 78573,
     "201162f39a532364fd5e42367deeaa32925834476bd1f748403dbea2d3737caf"},
    {"epub/linear-algebra.epub", 4438232, "fbdcfb4df08cea923f1ae2908d5455d6ee020c77e1a4dbcc60c289a78a50acdb"},
    {"epub/moby-dick.epub", 194165, "2bf0554591122ed486811eb64fa29ecf1785c20e0d25fe417be83273346e988f"},
    {"epub/page-blanche.epub", 1512, "023412240e4d53edc44703cfa76391cbcb3b3572fa5ed35bec178c9dfc27fb51"},
    {"epub/regime-anticancer-arabic.epub", 9282, "943c8be8c27e64552750128f1f8571d580ae6a46af23e4ebf877445812718e75"},
    {"epub/wasteland-otf-obf.epub", 7785, "a8ba3b4f82aae720a84e0be0699ac4039ebe19ba834a45e9a04ea9effa38019f"},
    {"epub/wasteland-woff-obf.epub", 7785, "a8ba3b4f82aae720a84e0be0699ac4039ebe19ba834a45e9a04ea9effa38019f"},
    {"lpf/l6.05.lpf", 26, kEmpty},
    {"lpf/l6.07.lpf", 26, kEmpty},
    {"pdf/compressed.tracemonkey-pldi-09.pdf", 26, kEmpty},
    {"pdf/issue6010_1.pdf", 26, kEmpty},
    {"pdf/issue6387.pdf", 26, kEmpty},
    {"pdf/nested_outline.pdf", 26, kEmpty},
};

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST(PositionsCorpus, EveryBookKeepsItsPositionsText) {
  const std::filesystem::path corpus(VV_CORPUS_DIR);
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  for (const Recorded& r : kRecorded) {
    SCOPED_TRACE(r.file);
    const auto book = formats::open_publication(corpus / r.file);
    ASSERT_TRUE(book) << book.error();
    const std::string text = positions_json(book->positions_list);
    EXPECT_EQ(text.size(), r.bytes);
    EXPECT_EQ(sha256_hex(text), r.sha256);
  }
}

}  // namespace
}  // namespace pubcore::model
