/*
 * Checks what the ZIP reader returns for good entries and which message it gives for bad ones.
 * Archives come from the builder, from committed fixtures, or from streams assembled here byte by
 * byte, and are read both through an open Archive and through functions that take a path. The good
 * cases compare whole entries and ranges with the source text. The bad ones cover wrong sizes and
 * checksums, encrypted entries, unknown methods, data outside the file, decompression bombs and
 * decoders that ask for too much memory. Messages are mostly compared word for word, so a changed
 * wording fails here.
 */
#include <gtest/gtest.h>

#include <lzma.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>

#include "zip/package_entry.hpp"
#include "zip_test_dir.hpp"

namespace pubcore::zip {
namespace {

using test_support::EntryOptions;
using test_support::Method;
using test_support::ZipBuilder;

// Multiplying by 7919 modulo the prime 100003 gives each line of the samples used here a different
// number, so the text compresses without being one long repeat. The final cut may split a Korean
// character, which does no harm because contents are compared as bytes.
std::string sample(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += "line " + std::to_string(i * 7919 % 100003) + " 한글 text\n";
  out.resize(size);
  return out;
}

// The content of the committed fixtures (see fixtures/zip/make_fixtures.sh).
std::string fixture_content() {
  // A line is 32 bytes, so the block is 64,000 bytes and its copy repeats at that distance: out of
  // reach for Deflate's 32 KiB window, within reach of Deflate64's 64 KiB. The run of 'z' gives a
  // decoder long matches. The whole content is 131,000 bytes.
  std::string block;
  char line[64];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(line, sizeof line, "%05d the quick brown fox jumps\n", i);
    block += line;
  }
  return block + block + std::string(3000, 'z');
}

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(VV_SOURCE_DIR) / "pubcore/tests/fixtures/zip" / name;
}

constexpr Method kAllMethods[] = {Method::Stored, Method::Deflate, Method::Bzip2,
                                  Method::Lzma,   Method::Xz,      Method::Zstd};

class EveryMethod : public ZipTest, public testing::WithParamInterface<Method> {};

TEST_P(EveryMethod, ReadsWholeEntries) {
  const std::string big = sample(300 * 1024);
  ZipBuilder b;
  b.add("empty", "", GetParam());
  b.add("big.txt", big, GetParam());
  // With a data descriptor the checksum and sizes follow the data instead of standing in the local
  // header.
  b.add("described.txt", big.substr(0, 5000), GetParam(), {.data_descriptor = true});
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  const std::pair<const char*, std::string> expected[] = {
      {"empty", ""}, {"big.txt", big}, {"described.txt", big.substr(0, 5000)}};
  for (const auto& [name, content] : expected) {
    auto bytes = read_entry(*archive, name);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error();
    EXPECT_EQ(as_string(*bytes), content) << name;
  }
}

struct Range {
  std::uint64_t start, len;
  std::size_t from, count;  // the expected slice of the content
};

TEST_P(EveryMethod, ReadsRangesWithoutPassingTheEnd) {
  const std::string hundred = sample(100);
  const std::string big = sample(200 * 1024);
  ZipBuilder b;
  b.add("hundred.txt", hundred, GetParam());
  b.add("big.txt", big, GetParam());
  const auto path = write(b);
  // A range is cut at the end of the entry, and one that starts at or past the end succeeds with
  // no bytes: {90, 50} gives 10 bytes and {150, 10} gives none. The empty cases use slice 0, 0
  // because substr(150) would throw on a 100-byte string.
  const Range small_ranges[] = {{0, 100, 0, 100}, {90, 50, 90, 10}, {100, 10, 0, 0}, {150, 10, 0, 0},
                                {10, 0, 0, 0},    {0, 1, 0, 1},     {99, 1, 99, 1}};
  for (const auto& r : small_ranges) {
    auto bytes = read_entry_range(path, "hundred.txt", r.start, r.len);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(as_string(*bytes), hundred.substr(r.from, r.count)) << r.start << "+" << r.len;
  }
  // Asks for 4 MiB from an entry of 204,800 bytes; the 134,800 bytes after the start must come
  // back.
  auto middle = read_entry_range(path, "big.txt", 70000, 4 * 1024 * 1024);
  ASSERT_TRUE(middle) << middle.error();
  EXPECT_EQ(as_string(*middle), big.substr(70000));
  auto size = entry_size(path, "big.txt");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(*size, big.size());
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, testing::ValuesIn(kAllMethods));

struct FixtureCase {
  const char* file;
  const char* entry;
};

// Not derived from ZipTest, because these tests only read the fixtures and need no folder of their
// own.
class ForeignArchive : public testing::TestWithParam<FixtureCase> {};

TEST_P(ForeignArchive, DecodesWholeAndByRange) {
  const std::string content = fixture_content();
  auto archive = Archive::open(fixture(GetParam().file));
  ASSERT_TRUE(archive) << archive.error();
  auto bytes = read_entry(*archive, GetParam().entry);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(as_string(*bytes), content);
  // a range that starts beyond plain deflate's 32 KiB window and crosses the repeated block
  auto range = read_entry_range(fixture(GetParam().file), GetParam().entry, 60000, 10000);
  ASSERT_TRUE(range) << range.error();
  EXPECT_EQ(as_string(*range), content.substr(60000, 10000));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignArchive,
                         testing::Values(FixtureCase{"deflate64.zip", "deflate64.txt"},
                                         FixtureCase{"ppmd.zip", "ppmd.txt"}, FixtureCase{"lzma7z.zip", "lzma.txt"}));

// Deflate streams whose matches are all shorter than 258 bytes read the same under Deflate64, which
// covers the stored, fixed and dynamic block forms of our own inflater.
std::string raw_deflate(std::string_view in, int level, int strategy) {
  z_stream s{};
  // Negative window bits give a raw stream without the zlib header and trailer, which is the form
  // ZIP stores. The output buffer below is sized from deflateBound, so a single call with Z_FINISH
  // can complete the stream.
  deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy);
  std::string out(deflateBound(&s, in.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Compressed blocks first, then stored ones: the stored data must not lose bytes the inflater read ahead.
std::string mixed_deflate(std::string_view in) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, in.size()) * 2 + 1024, '\0');
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const std::size_t half = in.size() / 2;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(half);
  deflate(&s, Z_NO_FLUSH);
  // Changing the level makes zlib first write out what it holds of the first half, then use stored
  // blocks (level 0) for what follows. The output buffer must therefore be set up before this
  // call.
  deflateParams(&s, 0, Z_DEFAULT_STRATEGY);
  // Adds to the count instead of replacing it, so any input zlib has not taken yet stays in.
  // next_in needs no change, as the second half directly follows the first in memory.
  s.avail_in += static_cast<uInt>(in.size() - half);
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST_F(ZipTest, Deflate64ReadsEveryBlockForm) {
  std::string numbers;
  // Each number occurs once, so a repeated piece can never hold a complete number between its
  // separators. That keeps matches far below the 258 bytes at which Deflate and Deflate64 begin to
  // differ.
  for (int i = 0; i < 20000; ++i) numbers += std::to_string(i * 7) + (i % 10 == 0 ? "\n" : " ");
  const std::uint32_t crc = ZipBuilder::crc32_of(numbers);
  ZipBuilder b;
  // Method 9 is Deflate64 in the ZIP format. Level 0 gives stored blocks and Z_FIXED the fixed
  // codes.
  b.add_raw("stored", 9, raw_deflate(numbers, 0, Z_DEFAULT_STRATEGY), numbers.size(), crc);
  b.add_raw("fixed", 9, raw_deflate(numbers, 6, Z_FIXED), numbers.size(), crc);
  b.add_raw("dynamic", 9, raw_deflate(numbers, 9, Z_DEFAULT_STRATEGY), numbers.size(), crc);
  b.add_raw("mixed", 9, mixed_deflate(numbers), numbers.size(), crc);
  // A final stored block: the type byte, length 0 and its complement FFFF. The CRC-32 of no data
  // is 0.
  b.add_raw("empty-stored", 9, std::string("\x01\x00\x00\xFF\xFF", 5), 0, 0);
  // The length 5 needs the complement FFFA; 0000 here must be refused although the five bytes and
  // the checksum are right.
  b.add_raw("bad-length", 9, std::string("\x01\x05\x00\x00\x00hello", 10), 5, ZipBuilder::crc32_of("hello"));
  const auto path = write(b);
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive) << archive.error();
  for (const char* name : {"stored", "fixed", "dynamic", "mixed"}) {
    auto bytes = read_entry(*archive, name);
    ASSERT_TRUE(bytes) << name << ": " << bytes.error();
    EXPECT_EQ(as_string(*bytes), numbers) << name;
    auto range = read_entry_range(path, name, 40000, 300);
    ASSERT_TRUE(range) << range.error();
    EXPECT_EQ(as_string(*range), numbers.substr(40000, 300)) << name;
  }
  auto empty = read_entry(*archive, "empty-stored");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  auto bad = read_entry(*archive, "bad-length");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "entry 'bad-length' is corrupt: invalid Deflate64 data: stored block length");
}

TEST(ForeignArchiveDamage, CorruptDeflate64AndPpmdDataFailWithText) {
  for (const auto& [file, entry] : {std::pair{"deflate64.zip", "deflate64.txt"}, std::pair{"ppmd.zip", "ppmd.txt"}}) {
    std::string bytes;
    {
      std::ifstream in(fixture(file), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto original = Archive::open(fixture(file));
    ASSERT_TRUE(original);
    const auto data = original->data_offset(0);
    ASSERT_TRUE(data);
    // The damage starts 40 bytes into the entry's data, so the headers stay whole, the archive
    // opens, and the error has to come from decoding.
    for (std::size_t i = 0; i < 200; ++i) bytes[*data + 40 + i] = static_cast<char>(i * 37);
    // The process id keeps test processes that run at the same time from sharing a file.
    const auto path = std::filesystem::path(testing::TempDir()) / ("damaged_" + std::to_string(::getpid()) + file);
    std::ofstream(path, std::ios::binary) << bytes;
    auto archive = Archive::open(path);
    ASSERT_TRUE(archive) << archive.error();
    auto result = read_entry(*archive, entry);
    ASSERT_FALSE(result) << file;
    EXPECT_TRUE(result.error().starts_with(std::string("entry '") + entry + "' is corrupt: ")) << result.error();
    std::filesystem::remove(path);
  }
}

using EntryFaults = ZipTest;

// Each entry carries one fault, and reading it must not disturb the others in the same archive.
// The wording separates two kinds: "not found: ..." when the entry cannot be opened at all
// (encrypted, unknown method), and "is corrupt: ..." when its data contradicts the header or does
// not decode.
TEST_F(EntryFaults, LyingAndDamagedEntriesFailWithText) {
  const std::string text = sample(20000);
  std::string broken_deflate = ZipBuilder::compress(text, Method::Deflate);
  broken_deflate[broken_deflate.size() / 2] ^= 0x55;
  broken_deflate[broken_deflate.size() / 2 + 1] ^= 0x55;
  ZipBuilder b;
  b.add("short.txt", text, Method::Deflate, {.declared_size = 1000});
  b.add("short-stored.txt", text, Method::Stored, {.declared_size = 1000});
  b.add("crc.txt", text, Method::Deflate, {.crc32 = 1234});
  b.add_raw("broken.txt", 8, broken_deflate, text.size(), ZipBuilder::crc32_of(text));
  // The compressed data is cut to 100 bytes, but the declared size and checksum are those of the
  // full text, so the decoder runs out of input.
  b.add_raw("truncated.txt", 8, ZipBuilder::compress(text, Method::Deflate).substr(0, 100), text.size(),
            ZipBuilder::crc32_of(text));
  // Bit 0 of the ZIP flags marks an entry as encrypted; the data itself is plain, so the flag
  // alone decides.
  b.add("secret.txt", text, Method::Stored, {.extra_flags = 1});
  b.add("odd.txt", text, Method::Stored, {.method_id = 99});
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  const std::pair<const char*, std::string> cases[] = {
      {"short.txt", "entry 'short.txt' is corrupt: it holds more data than its declared size of 1000 bytes"},
      {"short-stored.txt", "entry 'short-stored.txt' is corrupt: it holds more data than its declared size of 1000 bytes"},
      {"crc.txt", "entry 'crc.txt' is corrupt: CRC-32 mismatch"},
      {"truncated.txt", "entry 'truncated.txt' is corrupt: truncated deflate data"},
      {"secret.txt", "entry 'secret.txt' not found: the entry is encrypted"},
      {"odd.txt", "entry 'odd.txt' not found: unsupported compression method 99"},
  };
  for (const auto& [name, error] : cases) {
    auto bytes = read_entry(*archive, name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error(), error);
  }
  // Only the start of the message is compared: whether the decoder or the checksum notices the
  // flipped bits depends on the stream zlib produced.
  auto broken = read_entry(*archive, "broken.txt");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("entry 'broken.txt' is corrupt: ")) << broken.error();
}

// A header may claim more than the entry holds; what the entry really holds is read, and the CRC decides.
TEST_F(EntryFaults, DeclaredSizeAboveTheContentReadsWhatIsThere) {
  ZipBuilder b;
  b.add("big-claim.txt", "only this", Method::Deflate, {.declared_size = std::uint64_t{4} << 30});
  b.add("stored-claim.txt", "only this", Method::Stored, {.declared_size = 500});
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  // The claim of 4 GiB is above the default limit of 1 GiB, so the limit is raised to 8 GiB to get
  // past the size check and reach the nine bytes really there.
  auto bytes = archive->read(std::size_t{0}, std::uint64_t{8} << 30);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(as_string(*bytes), "only this");
  auto stored = read_entry(*archive, "stored-claim.txt");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(as_string(*stored), "only this");
}

TEST_F(EntryFaults, DataOutsideTheFileIsReported) {
  ZipBuilder b;
  b.add("a.txt", sample(1000), Method::Stored);
  std::string bytes = b.str();
  // claim 100000 compressed bytes in the central directory entry (offset 20 of the record)
  const std::size_t central = bytes.find("PK\x01\x02");
  // The field is little-endian: A0 86 01 is 0x0186A0, or 100,000. Its fourth byte is already 0, as
  // the true size is 1000.
  bytes[central + 20] = '\xA0';
  bytes[central + 21] = '\x86';
  bytes[central + 22] = '\x01';
  const auto path = write_bytes(bytes);
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive) << archive.error();
  auto whole = read_entry(*archive, "a.txt");
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), "entry 'a.txt' not found: entry data reaches past the end of the archive");
  // The ten bytes asked for do lie inside the file, but the extent of the whole entry is checked
  // first.
  auto range = read_entry_range(path, "a.txt", 0, 10);
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), "entry 'a.txt' not found: entry data reaches past the end of the archive");
}

using Bombs = ZipTest;

TEST_F(Bombs, FailFastWithText) {
  const std::string zeros(16 << 20, '\0');
  ZipBuilder b;
  b.add("honest.bin", zeros, Method::Deflate);
  b.add("liar.bin", zeros, Method::Deflate, {.declared_size = 1000});
  b.add("huge-claim.bin", "x", Method::Deflate, {.declared_size = std::uint64_t{3} << 30});
  const auto path = write(b);
  auto archive = Archive::open(path);
  ASSERT_TRUE(archive) << archive.error();

  // The clock starts after the archive is built, so compressing the 32 MiB of zeros does not
  // count.
  const auto started = std::chrono::steady_clock::now();
  auto capped = archive->read(std::size_t{0}, 1 << 20);  // an XML reader's smaller cap
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "entry 'honest.bin' is too large: 16777216 bytes declared, the limit is 1048576 bytes");
  auto liar = read_entry(*archive, "liar.bin");
  ASSERT_FALSE(liar);
  EXPECT_EQ(liar.error(), "entry 'liar.bin' is corrupt: it holds more data than its declared size of 1000 bytes");
  auto huge = read_entry(*archive, "huge-claim.bin");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "entry 'huge-claim.bin' is too large: 3221225472 bytes declared, the limit is 1073741824 bytes");
  auto range = read_entry_range(path, "huge-claim.bin", 0, 10);
  ASSERT_FALSE(range);
  EXPECT_TRUE(range.error().starts_with("entry 'huge-claim.bin' is too large")) << range.error();
  // A start past the true end gives an empty result, but here only the declared end (1000) is
  // passed, and the data found beyond it must be reported.
  auto liar_range = read_entry_range(path, "liar.bin", 5000, 10);  // skipping reaches the lie
  ASSERT_FALSE(liar_range);
  EXPECT_EQ(liar_range.error(), liar.error());
  // none of these decoded the 16 MiB; a generous bound still catches a reader that does
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// The start of an LZMA entry in a ZIP: two version bytes, the length of the properties (5,
// little-endian), then the properties, which are one byte of coder settings and the dictionary
// size. 0x60000000 is written as 00 00 00 60.
std::string lzma_zip_header(std::uint32_t dictionary) {
  std::string h = {'\x09', '\x14', '\x05', '\x00', '\x5D'};
  for (int i = 0; i < 4; ++i) h += static_cast<char>((dictionary >> (8 * i)) & 0xFF);
  return h;
}

// An XZ stream whose block header asks for a 4 GiB dictionary.
std::string xz_with_huge_dictionary() {
  std::string xz(1024, '\0');
  std::size_t size = 0;
  const std::string in = "hello";
  lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                          reinterpret_cast<std::uint8_t*>(xz.data()), &size, xz.size());
  xz.resize(size);
  // The stream header takes 12 bytes and the block header follows. Its first byte holds its size
  // in units of four, less one, so a 2 means 12 bytes.
  const std::size_t header = 12;
  const std::size_t header_size = (static_cast<unsigned char>(xz[header]) + 1) * 4;
  // Optional size fields may stand before the filter, so its position is searched for: 21 is the
  // LZMA2 filter and 01 the length of its properties. The byte after them is the dictionary size,
  // where 40 is the largest value.
  const std::size_t filter = xz.find("\x21\x01", header + 2);
  xz[filter + 2] = 40;
  // The block header ends with a CRC-32 of its other bytes. Without a new one the decoder would
  // reject the header as damaged before it looked at the memory needed.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(xz.data() + header), header_size - 4);
  for (int i = 0; i < 4; ++i) xz[header + header_size - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return xz;
}

// A one-block Zstandard frame without a content size, whose window descriptor gives 2^window_log.
std::string zstd_frame(int window_log, std::string_view body) {
  std::string f = "\x28\xB5\x2F\xFD";
  f += '\0';  // no content size, not single-segment, no checksum
  // The upper five bits hold the exponent above 10: a window_log of 30 gives 20 << 3 = A0, and 10
  // gives 0, a window of 1 KiB.
  f += static_cast<char>((window_log - 10) << 3);
  // Bit 0 marks the last block, bits 1 and 2 are 0 for raw data, and the size starts at bit 3. For
  // "hello" that is 1 | 40 = 41, written as 29 00 00.
  const std::uint32_t block = 1 | static_cast<std::uint32_t>(body.size() << 3);  // last, raw
  for (int i = 0; i < 3; ++i) f += static_cast<char>((block >> (8 * i)) & 0xFF);
  return f + std::string(body);
}

TEST_F(Bombs, DecoderMemoryIsCapped) {
  const std::uint32_t hello_crc = ZipBuilder::crc32_of("hello");
  ZipBuilder b;
  // The declared 512 MiB stays below the default limit of 1 GiB, so the dictionary of 1.5 GiB is
  // what gets refused. The zero bytes after the header are never valid data, but the error comes
  // first.
  b.add_raw("lzma.bin", 14, lzma_zip_header(0x60000000) + std::string(16, '\0'), 512 << 20, 0);
  b.add_raw("xz.bin", 95, xz_with_huge_dictionary(), 5, hello_crc);
  b.add_raw("zstd-big.bin", 93, zstd_frame(30, "hello"), 5, hello_crc);
  b.add_raw("zstd-small.bin", 93, zstd_frame(10, "hello"), 5, hello_crc);
  auto archive = Archive::open(write(b));
  ASSERT_TRUE(archive) << archive.error();
  const std::pair<const char*, std::string> cases[] = {
      {"lzma.bin", "entry 'lzma.bin' not found: LZMA dictionary larger than allowed"},
      {"xz.bin", "entry 'xz.bin' is corrupt: XZ data needs more memory than allowed"},
      {"zstd-big.bin", "entry 'zstd-big.bin' is corrupt: Zstandard data needs more memory than allowed"},
  };
  for (const auto& [name, error] : cases) {
    auto bytes = read_entry(*archive, name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error(), error);
  }
  // The same frame and body as zstd-big.bin except for the window, which shows that the window
  // size alone causes the refusal.
  auto small = read_entry(*archive, "zstd-small.bin");
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(as_string(*small), "hello");
}

TEST_F(ZipTest, PathOperationsPassFileErrorsOn) {
  const auto missing = dir_ / "missing.epub";
  EXPECT_EQ(entry_size(missing, "a").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_entry_range(missing, "a", 0, 1).error(), "No such file or directory (os error 2)");
  // Longer than the 22 bytes of the smallest end record, so the failure comes from the search and
  // not from the length.
  const auto junk = write_bytes("not a zip archive, but long enough to be searched for an end record");
  EXPECT_EQ(entry_size(junk, "a").error(), "invalid ZIP archive: no end of central directory record");
  ZipBuilder b;
  b.add("a.txt", "alpha");
  const auto path = write(b);
  EXPECT_EQ(entry_size(path, "b.txt").error(), "entry 'b.txt' not found");
  EXPECT_EQ(read_entry_range(path, "b.txt", 0, 1).error(), "entry 'b.txt' not found");
  ZipBuilder locked;
  locked.add("secret.txt", "alpha", Method::Stored, {.extra_flags = 1});
  const auto locked_path = write(locked, "locked.zip");
  // The size stands unencrypted in the directory, yet asking for it fails with the same message as
  // reading.
  EXPECT_EQ(entry_size(locked_path, "secret.txt").error(), "entry 'secret.txt' not found: the entry is encrypted");
  EXPECT_EQ(read_entry_range(locked_path, "secret.txt", 0, 1).error(),
            "entry 'secret.txt' not found: the entry is encrypted");
}

}  // namespace
}  // namespace pubcore::zip
