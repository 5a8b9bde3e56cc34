/*
 * Checks how a Range header value becomes an answer, from the parsed numbers to the bytes in the
 * body. Two parsers share most of their grammar but differ on malformed starts. One response
 * function cuts from bytes in memory and falls back to the whole body with 200. The other reads
 * from an opened resource, a zip entry or a PDF file, limits each answer to a cap and says 416
 * when the range cannot be met. Test contents follow repeating patterns, so that bytes read from a
 * wrong offset show up.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "lib/serve/byte_ranges.hpp"
#include "support/books.hpp"
#include "support/fake_app.hpp"
#include "support/zip_builder.hpp"

using namespace app::lib;
using pubcore::resource::open_resource;
using pubcore::resource::OpenResource;
using pubcore::resource::Reading;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;
using test_support::TempDir;

namespace {

// Start and end are both inclusive. An empty pair means that parser finds no usable range.
struct RangeCase {
  std::string value;
  std::uint64_t total;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> strict;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> lenient;
};

// Turns the range into a standard pair, which the test can compare and keep in a table.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pair_of(std::optional<ByteRange> r) {
  if (!r) return std::nullopt;
  return std::pair{r->start, r->end};
}

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  // Seven is odd, so the products differ modulo 256 and the 100 bytes used here are all distinct.
  // Index 10 holds 70 and index 19 holds 133, so a cut that is off by one cannot match.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

}  // namespace

TEST(ByteRange, StrictAndLenientGrammar) {
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // The parsers part ways when the start is not a readable number. Strict refuses, while lenient
  // takes 0, so x-9 becomes 0-9. A start too large for 64 bits counts as unreadable as well. Both
  // clamp an end beyond the total, turn a suffix of 200 out of 1000 into 800-999, and read the
  // list 0-9,20-29 as one range from 0 to the end. The unit is case-sensitive.
  const std::vector<RangeCase> cases = {
      {"bytes=500-", 1000, P{500, 999}, P{500, 999}},
      {"bytes=500-99999", 1000, P{500, 999}, P{500, 999}},
      {"bytes=-200", 1000, P{800, 999}, P{800, 999}},
      {"bytes=-5000", 1000, P{0, 999}, P{0, 999}},
      {"bytes=-0", 1000, std::nullopt, std::nullopt},
      {"bytes=1000-", 1000, std::nullopt, std::nullopt},
      {"bytes=5", 1000, P{5, 999}, P{5, 999}},
      {"bytes=+5-+9", 1000, P{5, 9}, P{5, 9}},
      {"bytes=9-5", 1000, std::nullopt, std::nullopt},
      {"bytes=0-9,20-29", 1000, P{0, 999}, P{0, 999}},
      {"bytes=x-9", 1000, std::nullopt, P{0, 9}},
      {"bytes= 0-9", 1000, std::nullopt, P{0, 9}},
      {"Bytes=0-9", 1000, std::nullopt, std::nullopt},
      {"bytes=", 1000, std::nullopt, std::nullopt},
      {"bytes=-x", 1000, std::nullopt, std::nullopt},
      {"bytes=99999999999999999999-", 1000, std::nullopt, P{0, 999}},
      {"bytes=0-0", 1, P{0, 0}, P{0, 0}},
      {"bytes=0-", 0, std::nullopt, std::nullopt},
      {"bytes=-1", 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pair_of(parse_byte_range(c.value, c.total)), c.strict) << c.value << " of " << c.total;
    EXPECT_EQ(pair_of(parse_byte_range_lenient(c.value, c.total)), c.lenient) << c.value << " of " << c.total;
  }
}

TEST(ByteRange, FromBytesCutsInPlaceOrAnswersWhole) {
  const auto bytes = counting_bytes(100);
  auto partial = range_response_from_bytes("text/css", bytes, "bytes=10-19");
  EXPECT_EQ(partial.status, 206);
  // The whole header set is compared, so an added or missing header fails too. The range 10-19
  // includes both ends, which makes the length 10 and the end iterator begin() + 20.
  EXPECT_EQ(partial.headers, (Headers{{"Access-Control-Expose-Headers", "*"},
                                      {"Content-Type", "text/css"},
                                      {"Accept-Ranges", "bytes"},
                                      {"Content-Range", "bytes 10-19/100"},
                                      {"Content-Length", "10"}}));
  EXPECT_EQ(partial.body, std::vector<std::uint8_t>(bytes.begin() + 10, bytes.begin() + 20));

  // No header, a unit in the wrong case and a start equal to the size all give the full body with
  // 200. This function does not answer 416; the one for resources does.
  for (const auto& range : {std::optional<std::string>{}, std::optional<std::string>{"Bytes=0-1"},
                                                 std::optional<std::string>{"bytes=100-"}}) {
    auto whole = range_response_from_bytes("text/css", bytes, range);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Content-Length"), "100");
    EXPECT_FALSE(whole.header("Content-Range"));
    EXPECT_EQ(whole.body, bytes);
  }
  // An empty resource has no range at all.
  auto empty = range_response_from_bytes("text/css", {}, "bytes=0-");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
}

// Writes a fresh package for each test with a stored, a compressed, an empty and a damaged entry,
// all taken from the same content.
class ZipEntryRange : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than the cap of 4,194,304 bytes, so that an open-ended range from 0 has to be
    // shortened.
    content_ = std::string(5'000'000, '\0');
    // The letters repeat every 23 bytes, so any shift that is not a multiple of 23 changes every
    // byte compared.
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>('a' + i % 23);
    ZipBuilder b;
    b.add("big.bin", content_, Method::Stored);
    // This entry is a prefix of content_, so slice() gives the expected bytes for it as well.
    b.add("packed.txt", content_.substr(0, 100000), Method::Deflate);
    b.add("empty.mp3", "", Method::Stored);
    // Declares more bytes than it holds: a damaged download.
    pubcore::test_support::EntryOptions lying;
    // The entry declares 2000 bytes but holds 1000. Ranges are judged by the declared size, and
    // the shortage is noticed only on reading.
    lying.declared_size = 2000;
    b.add("cut.bin", content_.substr(0, 1000), Method::Stored, lying);
    b.write(package());
  }
  std::filesystem::path package() const { return dir_.path() / "p.zip"; }
  // The end is inclusive, as in the header: slice(0, 9) returns ten characters.
  std::string slice(std::uint64_t start, std::uint64_t end) const { return content_.substr(start, end - start + 1); }
  // The entry opened for ranges, read where it lies.
  OpenResource entry(std::string_view name) const {
    auto opened = open_resource(test_support::zip_book(package()), name, Reading::Ranges);
    EXPECT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->source(), OpenResource::Source::PackageEntry);
    return std::move(*opened);
  }

  TempDir dir_;
  std::string content_;
};

TEST_F(ZipEntryRange, CapsEachAnswerAndReadsTheAskedBytes) {
  struct Case {
    std::string value;
    std::string content_range;
    std::uint64_t start, end;
  };
  // From 0 the cap ends the answer at 4194304 - 1 = 4194303. From 1000000 only 4,000,000 bytes
  // remain, which is under the cap, so that answer runs to the last byte. Content-Range keeps the
  // full size of 5000000, which tells the client there is more to ask for.
  const std::vector<Case> cases = {
      {"bytes=0-", "bytes 0-4194303/5000000", 0, 4194303},
      {"bytes=1000000-", "bytes 1000000-4999999/5000000", 1000000, 4999999},
      {"bytes=0-9", "bytes 0-9/5000000", 0, 9},
      {"bytes=-10", "bytes 4999990-4999999/5000000", 4999990, 4999999},
  };
  const auto big = entry("big.bin");
  for (const auto& c : cases) {
    auto answer = range_response_from_resource(big, c.value, kRangeCap);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(answer->header("Content-Range"), c.content_range);
    EXPECT_EQ(answer->header("Content-Length"), std::to_string(c.end - c.start + 1));
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), slice(c.start, c.end)) << c.value;
  }
}

TEST_F(ZipEntryRange, CompressedEntryRange) {
  // Offsets count decompressed bytes, not positions in the package. Since 50000 leaves 21 when
  // divided by 23, the answer starts with the letter v.
  auto answer = range_response_from_resource(entry("packed.txt"), "bytes=50000-50009", kRangeCap);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), slice(50000, 50009));
}

TEST_F(ZipEntryRange, UnsatisfiableIs416WithoutReading) {
  const auto big = entry("big.bin");
  // The values x-9 and the one with a space before 0 would pass the lenient parser; being refused
  // here shows that resources use the strict one. The start 5000000 is one past the last byte.
  for (const std::string value : {"", "bytes=x-9", "Bytes=0-9", "bytes=5000000-", "bytes= 0-9"}) {
    auto answer = range_response_from_resource(big, value, kRangeCap);
    ASSERT_TRUE(answer) << value;
    EXPECT_EQ(answer->status, 416) << value;
    EXPECT_EQ(answer->header("Content-Range"), "bytes */5000000");
    EXPECT_FALSE(answer->header("Content-Length"));
    EXPECT_TRUE(answer->body.empty());
  }
  // Past the bytes a damaged entry declares, nothing is read, so nothing is found missing.
  EXPECT_EQ(range_response_from_resource(entry("cut.bin"), "bytes=2000-", kRangeCap)->status, 416);
  // An empty entry has no first byte, so even a range from 0 cannot be met, and the size is
  // reported as 0.
  auto empty = range_response_from_resource(entry("empty.mp3"), "bytes=0-", kRangeCap);
  EXPECT_EQ(empty->status, 416);
  EXPECT_EQ(empty->header("Content-Range"), "bytes */0");
}

TEST_F(ZipEntryRange, ShortEntryIsTruncatedFailure) {
  auto answer = range_response_from_resource(entry("cut.bin"), "bytes=500-", kRangeCap);
  ASSERT_FALSE(answer);
  // The declared size of 2000 makes 500- a request for 1500 bytes, but only 500 exist after offset
  // 500. The result is an error and not a short 206, which would claim bytes that never came.
  EXPECT_TRUE(answer.error().starts_with("resource truncated: read 500 of 1500 bytes at 500 (total 2000)"))
      << answer.error();
  // An unknown name already fails on opening, before any range is looked at.
  auto missing = open_resource(test_support::zip_book(package()), "nope", Reading::Ranges);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "entry 'nope' not found");
}

TEST(FileRange, ReadsOnlyTheRangeCappedAtFourMiB) {
  TempDir dir;
  const auto pdf = dir.path() / "a.pdf";
  std::string content(5'000'000, 'x');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  test_support::write_file(pdf, content);
  pubcore::model::Book book;
  book.source = {pubcore::model::BookSource::Kind::Pdf, pdf};
  // The resource name is fixed for a PDF book and need not match the file on disk, which is a.pdf
  // here.
  auto file = open_resource(book, "publication.pdf", Reading::Ranges);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->source(), OpenResource::Source::PdfFile);

  auto first = range_response_from_resource(*file, "bytes=0-0");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 206);
  EXPECT_EQ(first->header("Content-Range"), "bytes 0-0/5000000");

  // The end is past the file and is pulled back to 4999999, leaving the last ten bytes.
  auto tail = range_response_from_resource(*file, "bytes=4999990-6000000");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->header("Content-Range"), "bytes 4999990-4999999/5000000");
  EXPECT_EQ(std::string(tail->body.begin(), tail->body.end()), content.substr(4999990));

  // No cap is passed, yet the answer is cut at kRangeCap, so that is the default. Starting at 100,
  // the last byte is 100 + 4194304 - 1 = 4194403.
  auto capped = range_response_from_resource(*file, "bytes=100-");
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->header("Content-Range"), "bytes 100-4194403/5000000");
  EXPECT_EQ(capped->header("Content-Length"), "4194304");
  EXPECT_EQ(capped->body.size(), kRangeCap);
  EXPECT_EQ(std::string(capped->body.begin(), capped->body.begin() + 10), content.substr(100, 10));

  // What the file cannot answer as asked (the handler then answers from the whole file).
  EXPECT_EQ(range_response_from_resource(*file, "bytes=5000000-")->status, 416);
  EXPECT_EQ(range_response_from_resource(*file, "items=0-1")->status, 416);
  // A file that does not open is read whole, which says why.
  book.source.path = dir.path() / "missing.pdf";
  // The path is changed in the book itself, so this second open goes to a file that does not exist
  // and returns the system's own error text.
  EXPECT_EQ(open_resource(book, "publication.pdf", Reading::Ranges).error(), "No such file or directory (os error 2)");
}
