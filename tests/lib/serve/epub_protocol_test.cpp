/*
 * Calls serve_epub_request directly and compares status, headers and body with exact expectations.
 * SetUp writes a ZIP whose entries differ in compression, type and protection, builds a book over
 * it and puts that book in app_.current(), from which the handler answers. Most tests go through
 * get and ranged, which prefix the startup token; others build the request themselves to vary the
 * address or use an app with no book. The pending open error belongs to the process rather than to
 * app_, so it has to be cleared before a test starts.
 */
#include <gtest/gtest.h>

#include "lib/library/current_book.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_errors.hpp"
#include "lib/serve/byte_ranges.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/serve/startup_token.hpp"
#include "model/hrefs.hpp"
#include "support/books.hpp"
#include "support/file_changes.hpp"
#include "support/fake_app.hpp"
#include "support/zip_builder.hpp"

using namespace app::lib;
namespace fs = std::filesystem;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;
using test_support::FakeApp;
using test_support::TempDir;

namespace {

// Larger than the 4 MiB range cap, so an open-ended range on this entry has to be cut short.
constexpr std::uint64_t kBig = 10 * 1024 * 1024;
const std::string kAes(test_support::kAesUri);

// Compared as a whole header, name and value, at the end of the expected lists.
const Header kPolicy{"Content-Security-Policy", std::string(kBookContentPolicy)};

std::string body_text(const EpubResponse& r) {
  const auto body = r.whole_body();
  return {body.begin(), body.end()};
}

// Keeps the order of the headers, so a comparison also fails when they are merely rearranged.
std::vector<std::string> header_names(const EpubResponse& r) {
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) out.push_back(name);
  return out;
}

// Repeatable filler: the same length always gives the same text. i=0 gives A, i=1 gives N (offset
// 13), and i=2 is back at A, since 26 % 26 is 0.
std::string patterned(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('A' + (i * 13) % 26);
  return out;
}

}  // namespace

class EpubProtocol : public ::testing::Test {
 protected:
  EpubProtocol() : app_(dir_.path()) {}

  // The pending error must be taken first: the slot keeps the earliest error until someone takes
  // it, so one left by another test would hide the error a later check expects.
  void SetUp() override {
    (void)take_open_error();
    big_ = patterned(kBig);
    chapter_ = R"(<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><body>본문</body></html>)";
    ZipBuilder b;
    b.add("OEBPS/ch1.xhtml", chapter_, Method::Deflate);
    b.add("OEBPS/big.bin", big_, Method::Stored);
    // Deflated, so a range of it cannot be copied straight from the archive's bytes; it must be
    // cut from the unpacked data.
    b.add("OEBPS/packed.txt", big_.substr(0, 100000), Method::Deflate);
    b.add("OEBPS/a b.mp3", big_.substr(0, 5000), Method::Stored);
    b.add("OEBPS/font.ttf", big_.substr(0, 3000), Method::Stored);
    b.add("OEBPS/locked.bin", big_.substr(0, 100), Method::Stored);
    pubcore::test_support::EntryOptions lying;
    // The directory will claim 4000 bytes while only 1000 are written, which makes a read of this
    // entry come up short.
    lying.declared_size = 4000;
    b.add("OEBPS/cut.bin", big_.substr(0, 1000), Method::Stored, lying);
    package_ = dir_.path() / "book.epub";
    b.write(package_);

    auto book = test_support::zip_book(package_);
    // The nested braces matter: a list of pairs with string keys becomes a JSON object, and the
    // extra level around the href pair makes readingOrder an array holding one object.
    book.publication_manifest = {{"metadata", {{"title", "책"}}}, {"readingOrder", {{{"href", "OEBPS/ch1.xhtml"}}}}};
    // This path has no entry in the ZIP, so an answer for it can only come from the generated
    // bytes, 8 in all.
    book.generated_resources["gen/doc.xhtml"] = {'<', 'p', '>', 'x', '<', '/', 'p', '>'};
    book.encrypted_resources["OEBPS/locked.bin"] = kAes;
    // From here the app owns the book; tests reach it through app_.current().
    app_.current().replace(std::move(book));
  }

  // rest goes into the address unchanged, so it must be percent-encoded by the caller and start
  // without a slash. No Origin is added, which the handler accepts.
  EpubResponse get(std::string rest, Headers headers = {}, std::string method = "GET") {
    return serve_epub_request(app_, {method, "http://epub.localhost/" + startup_token() + "/" + rest, headers, {}});
  }
  EpubResponse ranged(std::string rest, std::string range) { return get(rest, {{"Range", range}}); }

  TempDir dir_;
  FakeApp app_;
  fs::path package_;
  std::string big_, chapter_;
};

TEST_F(EpubProtocol, OriginTest) {
  // An empty allow means the answer must lack the Access-Control-Allow-Origin header, not that its
  // value is blank.
  struct Case {
    std::optional<std::string> origin;
    int status;
    std::optional<std::string> allow;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 200, std::nullopt},
      {"http://app.localhost", 200, "http://app.localhost"},
      {"app://localhost", 200, "app://localhost"},
      {"epub://localhost", 200, "epub://localhost"},
      {"http://epub.localhost", 200, "http://epub.localhost"},
      {"http://localhost:", 200, "http://localhost:"},
      {"http://localhost:5173", 200, "http://localhost:5173"},
      {"http://127.0.0.1:8080", 200, "http://127.0.0.1:8080"},
      {"http://[::1]:3000", 200, "http://[::1]:3000"},
      {"http://app.localhost\x01", 200, std::nullopt},  // unusable value counts as absent
      {"", 403, std::nullopt},
      {"null", 403, std::nullopt},
      {"http://localhost", 403, std::nullopt},
      {"http://127.0.0.1", 403, std::nullopt},
      {"HTTP://app.localhost", 403, std::nullopt},
      {"http://APP.localhost", 403, std::nullopt},
      {"https://localhost:443", 403, std::nullopt},
      {"http://evil.example", 403, std::nullopt},
  };
  for (const auto& c : cases) {
    Headers headers;
    // The lowercase name shows that request headers are found whatever their case.
    if (c.origin) headers.emplace_back("origin", *c.origin);
    const auto answer = get("manifest.json", headers);
    const std::string label = c.origin.value_or("(none)");
    EXPECT_EQ(answer.status, c.status) << label;
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), c.allow) << label;
    // A refused origin gets a bare 403: not even the content policy header is attached.
    if (c.status == 403) {
      EXPECT_TRUE(answer.headers.empty()) << label;
      EXPECT_TRUE(answer.body.empty()) << label;
    }
  }
  // The first of repeated headers counts.
  EXPECT_EQ(get("manifest.json", {{"Origin", "http://evil.example"}, {"Origin", "http://app.localhost"}}).status, 403);
}

TEST_F(EpubProtocol, TokenAndPreflight) {
  const auto& token = startup_token();
  // Sends the address exactly as given, unlike get, so that the token itself can be wrong or
  // absent.
  auto raw = [&](std::string uri, std::string method = "GET", Headers h = {}) {
    return serve_epub_request(app_, {method, uri, h, {}});
  };
  // The token alone, without a slash after it, does not count as an address under the token; the
  // 404 has no headers.
  EXPECT_EQ(raw("http://epub.localhost/" + token).status, 404);
  EXPECT_TRUE(raw("http://epub.localhost/" + token).headers.empty());
  // Has the right shape, 32 lowercase hex digits, but is not this process's token.
  EXPECT_EQ(raw("http://epub.localhost/0123456789abcdef0123456789abcdef/manifest.json").status, 404);
  EXPECT_EQ(raw("http://epub.localhost/manifest.json").status, 404);
  EXPECT_EQ(raw("http://epub.localhost").status, 404);
  // Extra leading slashes are skipped, and the query and fragment are dropped before the path is
  // matched.
  EXPECT_EQ(raw("http://epub.localhost///" + token + "/manifest.json?x=1#y").status, 200);
  // The token and origin rules hold for OPTIONS too: a preflight does not get past either of them.
  EXPECT_EQ(raw("http://epub.localhost/x", "OPTIONS").status, 404);
  EXPECT_EQ(raw("http://epub.localhost/" + token + "/x", "OPTIONS", {{"Origin", "null"}}).status, 403);

  // The path x names no entry, yet the answer is 204: a preflight does not look the resource up.
  const auto preflight = raw("http://epub.localhost/" + token + "/x", "OPTIONS");
  EXPECT_EQ(preflight.status, 204);
  // Without an Origin a preflight sends the allow header with an empty value, whereas a GET leaves
  // the header out.
  EXPECT_EQ(preflight.headers, (Headers{{"Access-Control-Allow-Origin", ""},
                                        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                                        {"Access-Control-Allow-Headers", "Range, Content-Type"},
                                        {"Access-Control-Max-Age", "86400"},
                                        kPolicy}));
  EXPECT_TRUE(preflight.body.empty());
  EXPECT_EQ(raw("http://epub.localhost/" + token + "/x", "OPTIONS", {{"Origin", "http://app.localhost"}})
                .header("Access-Control-Allow-Origin"),
            "http://app.localhost");
}

TEST_F(EpubProtocol, NoBookOpen) {
  TempDir other;
  // The fixture's app already holds a book, so this case needs an app of its own.
  FakeApp empty(other.path());
  for (const std::string rest : {"", "manifest.json", "positions.json", "OEBPS/ch1.xhtml"}) {
    const auto answer =
        serve_epub_request(empty, {"GET", "http://epub.localhost/" + startup_token() + "/" + rest, {}, {}});
    EXPECT_EQ(answer.status, 404) << rest;
    EXPECT_EQ(body_text(answer), "no book open");
    // Unlike the 404 for a wrong token, this one carries the exposed-headers, type and policy
    // headers, because the address was accepted.
    EXPECT_EQ(answer.headers, (Headers{{"Access-Control-Expose-Headers", "*"}, {"Content-Type", "text/plain"}, kPolicy}));
  }
}

TEST_F(EpubProtocol, Covers) {
  TempDir other;
  FakeApp empty(other.path());  // covers need no open book
  const auto books = *books_dir(empty);
  // A cover sits in the books folder under the book's full file name plus .cover.
  test_support::write_file(books / "수필 1.epub.cover", test_support::png_bytes());
  auto cover = [&](std::string encoded, Headers h = {}) {
    return serve_epub_request(empty, {"GET", "http://epub.localhost/" + startup_token() + "/~cover/" + encoded, h, {}});
  };
  // The name is percent-decoded before the lookup: %20 becomes a space and %2E the dot. The Range
  // is ignored, so the whole image comes back with 200 and without Content-Range.
  const auto found = cover("%EC%88%98%ED%95%84%201%2Eepub", {{"Origin", "http://app.localhost"}, {"Range", "bytes=0-1"}});
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.headers, (Headers{{"Access-Control-Expose-Headers", "*"},
                                    {"Content-Type", "image/png"},
                                    {"Access-Control-Allow-Origin", "http://app.localhost"},
                                    kPolicy}));
  EXPECT_EQ(body_text(found), test_support::png_bytes());

  EXPECT_EQ(cover("missing.epub").status, 404);
  EXPECT_EQ(body_text(cover("missing.epub")), "no cover");
  // Names are judged after decoding: %2F turns the first into ../x.epub and %00 puts a zero byte
  // in the last. The other two do not end in .epub. These give 400, while a well-formed name
  // without a cover gives 404.
  for (const std::string bad : {"..%2Fx.epub", "x.pdf", "x.epub.cover", "%00.epub"}) {
    EXPECT_EQ(cover(bad).status, 400) << bad;
    EXPECT_EQ(body_text(cover(bad)), "bad name");
  }
  // With this failure set, a valid name still gets the ordinary missing-cover answer rather than a
  // different error.
  empty.local_failure = "none";
  EXPECT_EQ(body_text(cover("x.epub")), "no cover");
}

TEST_F(EpubProtocol, ManifestAndPositions) {
  const auto manifest = get("manifest.json", {{"Origin", "http://app.localhost"}});
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(header_names(manifest), (std::vector<std::string>{"Access-Control-Expose-Headers", "Content-Type",
                                                              "Access-Control-Allow-Origin", "x-book-key",
                                                              kPolicy.first}));
  EXPECT_EQ(manifest.header("Content-Type"), "application/webpub+json");
  // The expected key is worked out afresh from the open book's path, so the header must match what
  // book_key gives for that file.
  app_.current().with_book([&](auto& book) { EXPECT_EQ(manifest.header("x-book-key"), book_key(book->source.path)); });
  // The text is compared exactly, which also fixes the key order and the absence of spaces.
  EXPECT_EQ(body_text(manifest), R"({"metadata":{"title":"책"},"readingOrder":[{"href":"OEBPS/ch1.xhtml"}]})");

  const auto positions = get("positions.json");
  EXPECT_EQ(positions.header("Content-Type"), "application/vnd.readium.position-list+json");
  // The book key travels with the manifest only, not with the positions.
  EXPECT_FALSE(positions.header("x-book-key"));
  EXPECT_EQ(body_text(positions), R"({"positions":[],"total":0})");

  // Case matters: anything else is a resource.
  EXPECT_EQ(get("Manifest.json").status, 404);
}

TEST_F(EpubProtocol, ResourceRoads) {
  // range separates no header at all (nullopt) from a header with an empty value; the two take
  // different paths on a stored entry.
  struct Case {
    std::string rest;
    std::optional<std::string> range;
    int status;
    std::optional<std::string> content_range;
    std::string body;  // empty: not checked
  };
  const std::string xhtml = chapter_;
  // The cap is 4 MiB = 4194304 bytes, so bytes=0- on big.bin ends at 4194303. bytes=10485750-
  // leaves the last 10 of 10485760 bytes. A range that cannot be used gives 416 on a raw entry,
  // but on a resource read whole it falls back to 200 with everything. There an unreadable start
  // counts as 0: bytes=x-2 on the generated page gives bytes 0-2, the text <p>.
  const std::vector<Case> cases = {
      // Whole reads.
      {"OEBPS/ch1.xhtml", std::nullopt, 200, std::nullopt, xhtml},
      {"OEBPS/a%20b.mp3", std::nullopt, 200, std::nullopt, big_.substr(0, 5000)},
      {"gen/doc.xhtml", std::nullopt, 200, std::nullopt, "<p>x</p>"},
      // Stored entry range: only the asked bytes, at most 4 MiB.
      {"OEBPS/big.bin", "bytes=0-", 206, "bytes 0-4194303/10485760", big_.substr(0, kRangeCap)},
      {"OEBPS/big.bin", "bytes=10485750-", 206, "bytes 10485750-10485759/10485760", big_.substr(10485750)},
      {"OEBPS/a%20b.mp3", "bytes=100-199", 206, "bytes 100-199/5000", big_.substr(100, 100)},
      {"OEBPS/packed.txt", "bytes=99990-", 206, "bytes 99990-99999/100000", big_.substr(99990, 10)},
      // Unsatisfiable on a raw entry: 416.
      {"OEBPS/a%20b.mp3", "", 416, "bytes */5000", ""},
      {"OEBPS/a%20b.mp3", "bytes=x-9", 416, "bytes */5000", ""},
      {"OEBPS/a%20b.mp3", "bytes=5000-", 416, "bytes */5000", ""},
      // Generated, transformed and encrypted resources come from the whole read; ranges cut from it.
      {"gen/doc.xhtml", "bytes=x-2", 206, "bytes 0-2/8", "<p>"},
      {"gen/doc.xhtml", "", 200, std::nullopt, "<p>x</p>"},
      {"OEBPS/ch1.xhtml", "bytes=0-4", 206, "bytes 0-4/" + std::to_string(xhtml.size()), xhtml.substr(0, 5)},
      {"OEBPS/font.ttf", "bytes=99999-", 200, std::nullopt, big_.substr(0, 3000)},
      {"OEBPS/locked.bin", "bytes=0-1", 404, std::nullopt, "지원하지 않는 보호 방식: " + kAes},
      {"OEBPS/locked.bin", std::nullopt, 404, std::nullopt, "지원하지 않는 보호 방식: " + kAes},
      // Missing entries.
      {"OEBPS/none.bin", "bytes=0-1", 404, std::nullopt, "entry 'OEBPS/none.bin' not found"},
      {"OEBPS/none.bin", std::nullopt, 404, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Headers headers{{"Origin", "http://app.localhost"}};
    if (c.range) headers.emplace_back("Range", *c.range);
    const auto answer = get(c.rest, headers);
    const std::string label = c.rest + " " + c.range.value_or("(no range)");
    EXPECT_EQ(answer.status, c.status) << label;
    // Compares optionals, so a case with nullopt also proves that no Content-Range was sent.
    EXPECT_EQ(answer.header("Content-Range"), c.content_range) << label;
    // Checked for failures as well: without this header the page could not read the error text.
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "http://app.localhost") << label;
    if (!c.body.empty()) {
      EXPECT_EQ(body_text(answer), c.body) << label;
    }
    if (c.status == 416) {
      EXPECT_TRUE(answer.body.empty());
    }
    if (c.status == 200 || c.status == 206) {
      // The length is that of the bytes sent, not of the entry: 100 for bytes=100-199 of a
      // 5000-byte file.
      EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size())) << label;
    }
  }
}

// The package's directory is kept between requests, yet every answer is the file as it is now.
TEST_F(EpubProtocol, APackageChangedBetweenRequestsIsServedAsItIsNow) {
  // States of the same size: the chapter's text and the stored entry's name differ.
  const auto state = [](std::string_view chapter, std::string_view stored) {
    ZipBuilder b;
    b.add("OEBPS/ch1.xhtml", chapter, Method::Deflate);
    b.add(std::string(stored), "0123456789", Method::Stored);
    return b.str();
  };
  const auto package = dir_.path() / "changing.epub";
  test_support::write_file(package, state("<p>one</p>", "OEBPS/a.bin"));
  // The book is put once and never again below, so later answers can differ only because the
  // handler notices the changed package.
  app_.current().replace(test_support::zip_book(package));
  // Reads a deflated entry whole and a stored one by range, so both ways of reading must see the
  // present file. The names of the other states must give 404; an outdated directory would still
  // find them.
  const auto expect = [&](const char* when, std::string_view chapter, std::string_view stored) {
    SCOPED_TRACE(when);
    EXPECT_EQ(body_text(get("OEBPS/ch1.xhtml")), chapter);
    const auto range = ranged(std::string(stored), "bytes=2-4");
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(body_text(range), "234");
    for (const char* other : {"OEBPS/a.bin", "OEBPS/b.bin", "OEBPS/c.bin"}) {
      // stored is a string_view, so this compares the text; two plain char pointers would be
      // compared by address.
      if (other != stored) {
        EXPECT_EQ(ranged(other, "bytes=2-4").status, 404) << other;
      }
    }
  };
  expect("as loaded", "<p>one</p>", "OEBPS/a.bin");
  // Asks again with nothing changed, so a directory kept from the first round must still give
  // right answers.
  expect("unchanged", "<p>one</p>", "OEBPS/a.bin");
  // A rename puts another file at the same path, while the rewrite below changes the bytes of the
  // file already there. The sizes match in both cases, so size alone cannot reveal the change.
  pubcore::test_support::replace_by_rename(package, state("<p>two</p>", "OEBPS/b.bin"));
  expect("replaced by a rename", "<p>two</p>", "OEBPS/b.bin");
  pubcore::test_support::rewrite_in_place(package, state("<p>333</p>", "OEBPS/c.bin"));
  expect("rewritten in place", "<p>333</p>", "OEBPS/c.bin");

  // The end of central directory record is at the tail of a ZIP, so keeping only the first 40
  // bytes removes it.
  std::filesystem::resize_file(package, 40);
  const auto truncated = get("OEBPS/ch1.xhtml");
  EXPECT_EQ(truncated.status, 404);
  EXPECT_EQ(body_text(truncated), "invalid ZIP archive: no end of central directory record");
}

TEST_F(EpubProtocol, HeaderFormsAndHead) {
  const auto whole = get("OEBPS/a%20b.mp3");
  EXPECT_EQ(whole.headers, (Headers{{"Access-Control-Expose-Headers", "*"},
                                    {"Content-Type", "audio/mpeg"},
                                    {"Accept-Ranges", "bytes"},
                                    {"Content-Length", "5000"},
                                    kPolicy}));
  // Lowercase range works as well. In the answer Content-Range stands between Accept-Ranges and
  // Content-Length, and the allow header comes just before the policy.
  const auto part = get("OEBPS/a%20b.mp3", {{"range", "bytes=0-9"}, {"Origin", "http://localhost:1"}});
  EXPECT_EQ(header_names(part), (std::vector<std::string>{"Access-Control-Expose-Headers", "Content-Type",
                                                          "Accept-Ranges", "Content-Range", "Content-Length",
                                                          "Access-Control-Allow-Origin", kPolicy.first}));
  const auto failed = get("OEBPS/none.bin", {{"Origin", "http://localhost:1"}});
  // A failure is sent as plain text and offers neither Accept-Ranges nor Content-Length.
  EXPECT_EQ(failed.headers, (Headers{{"Access-Control-Expose-Headers", "*"},
                                     {"Content-Type", "text/plain"},
                                     {"Access-Control-Allow-Origin", "http://localhost:1"},
                                     kPolicy}));
  // HEAD takes the same path as GET, and its answer holds the same bytes in the body.
  const auto head = get("OEBPS/a%20b.mp3", {{"Range", "bytes=0-9"}}, "HEAD");
  const auto same = get("OEBPS/a%20b.mp3", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(head.status, same.status);
  EXPECT_EQ(head.headers, same.headers);
  EXPECT_EQ(head.body, same.body);
}

TEST_F(EpubProtocol, TruncatedEntryRaisesOneOpenError) {
  // Fills the pending slot first, so the end of the test can show that a later error does not
  // overwrite it.
  emit_open_error(app_, OpenError{"earlier", std::nullopt}.to_json());
  const auto answer = ranged("OEBPS/cut.bin", "bytes=0-");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(body_text(answer), "resource truncated: read 1000 of 4000 bytes at 0 (total 4000)");
  const auto events = app_.events();
  // Both errors are sent out as events, though the slot holds one: index 0 is the error emitted
  // above, index 1 the one from the short read.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "open-error");
  // The raw string needs the j delimiter because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw literal early.
  EXPECT_EQ(events[1].payload.dump(),
            R"j({"detail":"리소스 읽기 실패(OEBPS/cut.bin): resource truncated: read 1000 of 4000 bytes at 0 (total 4000)",)j"
            R"j("userMessage":"로딩 실패 : 이 책의 내용을 읽지 못했습니다. 서재 페이지에서 다시 받아 주세요."})j");
  EXPECT_EQ(take_open_error()["detail"], "earlier");

  // Other failures raise nothing.
  (void)get("OEBPS/none.bin");
  EXPECT_EQ(app_.events().size(), 2u);
}

TEST_F(EpubProtocol, PdfRanges) {
  const auto pdf = dir_.path() / "doc.pdf";
  // The 9-byte header line plus 5000000 filler bytes makes 5000009, which is above the range cap.
  const std::string content = "%PDF-1.4\n" + patterned(5'000'000);
  test_support::write_file(pdf, content);
  // Filled in by hand because the source is the PDF file itself and no ZIP is involved.
  pubcore::model::Book book;
  book.source = {pubcore::model::BookSource::Kind::Pdf, pdf};
  book.publication_manifest = nlohmann::json::object();
  app_.current().replace(std::move(book));

  const auto size = std::to_string(content.size());
  const auto first = ranged("publication.pdf", "bytes=0-0");
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.header("Content-Range"), "bytes 0-0/" + size);
  EXPECT_EQ(first.header("Content-Type"), "application/pdf");

  // The cap counts from the start of the range: 10 + 4194304 - 1 = 4194313 is the last byte sent.
  const auto capped = ranged("publication.pdf", "bytes=10-");
  EXPECT_EQ(capped.header("Content-Range"), "bytes 10-4194313/" + size);
  EXPECT_EQ(body_text(capped), content.substr(10, kRangeCap));

  // A start past the end gives the whole file with 200, not 416. The cap does not apply here: all
  // 5000009 bytes are returned.
  const auto beyond = ranged("publication.pdf", "bytes=99999999-");
  EXPECT_EQ(beyond.status, 200);
  EXPECT_EQ(beyond.body.size(), content.size());

  // An unreadable start counts as 0, so x-3 means bytes 0 to 3, four in all.
  const auto lenient = ranged("publication.pdf", "bytes=x-3");
  EXPECT_EQ(lenient.status, 206);
  EXPECT_EQ(body_text(lenient), "%PDF");
}

TEST_F(EpubProtocol, EveryAnswerTheFrameMayShowForbidsScriptsAndStaysReadable) {
  const Headers from_page{{"Origin", "http://app.localhost"}};
  // Covers an entry, a generated page, the manifest, a missing entry and a refused cover name, so
  // error answers are held to the same rule as good ones.
  for (const std::string rest : {"OEBPS/ch1.xhtml", "gen/doc.xhtml", "manifest.json", "OEBPS/none.bin", "~cover/x.pdf"}) {
    const auto answer = get(rest, from_page);
    EXPECT_EQ(answer.header("Content-Security-Policy"), std::string(kBookContentPolicy)) << rest;
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "http://app.localhost") << rest;
  }
  // An answer too large for the pipe becomes a 500 the page can still read.
  const auto replaced = oversized_answer(get("OEBPS/big.bin", from_page));
  EXPECT_EQ(replaced.status, 500);
  EXPECT_EQ(replaced.header("Access-Control-Allow-Origin"), "http://app.localhost");
  EXPECT_EQ(replaced.header("Access-Control-Expose-Headers"), "*");
  EXPECT_EQ(replaced.header("Content-Security-Policy"), std::string(kBookContentPolicy));
  EXPECT_EQ(replaced.header("Content-Type"), "text/plain; charset=utf-8");
  // The old length, 10485760, would not fit the short message that replaces the body.
  EXPECT_EQ(replaced.header("Content-Length"), std::nullopt);
  EXPECT_EQ(body_text(replaced), "resource too large for one answer; ask for byte ranges");
}
