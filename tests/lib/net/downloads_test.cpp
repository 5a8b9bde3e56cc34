/*
 * Tests the download of a book by URL against a local HTTP server, from naming the file to opening
 * it. open_epub_url takes its file name from the URL and a hash key, streams the answer within a
 * size cap and a stall limit, checks the hash and the format, and then puts the book in the
 * current slot while reporting progress events. The first tests check the pure parts: names,
 * redirect rules and the pacing of progress. The rest run whole transfers and look at the events,
 * the error text and the files left in the books folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "formats/open_publication.hpp"
#include "lib/base/sha256.hpp"
#include "lib/net/downloads.hpp"
#include "lib/serve/startup_token.hpp"
#include "loopback_server.hpp"
#include "support/fake_app.hpp"
#include "support/zip_builder.hpp"

using namespace app::lib;
using vv_test::Connection;
using test_support::FakeApp;
using test_support::TempDir;
using test_support::files_in;
using vv_test::HttpRequest;
using vv_test::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// A PDF loads without any package structure, so a downloaded file can be opened right away.
const std::string kBook = "%PDF-1.4\n% a tiny test book\n" + std::string(20000, 'x');

// Turns each event's payload into JSON text for comparison, and checks on the way that nothing but
// open-progress was sent.
std::vector<std::string> phases(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& [event, payload] : app.events()) {
    EXPECT_EQ(event, "open-progress");
    out.push_back(payload.dump());
  }
  return out;
}


}  // namespace

TEST(DownloadNames, StemTable) {
  // The last non-empty path segment is decoded, stripped of .epub endings and of characters that
  // are not allowed, and cut to 40 characters. The query is not split off: "name.epub?x=1" loses
  // only "?" and "=", and since .epub is then no longer at the end, it stays. If nothing is left,
  // the stem is "book".
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/shelf/book/123/file", "123"},
      {"https://h/a/name.epub?x=1", "name.epubx1"},
      {"https://h/a/%ED%95%9C%EA%B8%80.epub", "한글"},
      {"https://h/a/!!!", "book"},
      {"https://h/a/title.epub.epub/", "title"},
      {"https://h/a/" "abcdefghijabcdefghijabcdefghijabcdefghijXYZ.epub", "abcdefghijabcdefghijabcdefghijabcdefghij"},
      {"plain", "plain"},
      {"https://h/a/%FFbad.epub", "bad"},
  };
  for (auto [url, stem] : cases) EXPECT_EQ(download_stem(url), stem) << url;
}

TEST(DownloadNames, KeyComesFromAValidShaElseTheUrl) {
  // A valid hash is lowered, so both letter cases give the same file name. Fifteen digits are too
  // few, and the 16-character value fails on its "g"; both fall back to the hash of the URL, as
  // does a missing hash.
  const std::string upper(64, 'A');
  EXPECT_EQ(download_key("u", upper), std::string(64, 'a'));
  EXPECT_EQ(download_key("u", std::string(15, 'a')), sha256_hex("u"));
  EXPECT_EQ(download_key("u", std::string("0123456789abcdeg")), sha256_hex("u"));
  EXPECT_EQ(download_key("u", std::nullopt), sha256_hex("u"));
}

TEST(DownloadRedirects, PolicyTable) {
  // The list holds the addresses already visited. A different port on the same host is fine, but
  // another host or a change from https to http is refused with the same text. Five earlier
  // addresses still pass and a sixth does not.
  const std::vector<std::string> one{"https://h/a"};
  EXPECT_EQ(download_redirect_policy("https://h/a", {}), std::nullopt);
  EXPECT_EQ(download_redirect_policy("https://h:8443/b", one), std::nullopt);
  EXPECT_EQ(download_redirect_policy("https://other/b", one), "다른 호스트로의 리다이렉트는 따르지 않는다");
  EXPECT_EQ(download_redirect_policy("http://h/b", one), "다른 호스트로의 리다이렉트는 따르지 않는다");
  EXPECT_EQ(download_redirect_policy("https://h/b", std::vector<std::string>(5, "https://h/a")), std::nullopt);
  EXPECT_EQ(download_redirect_policy("https://h/b", std::vector<std::string>(6, "https://h/a")), "리다이렉트가 너무 많다");
}

TEST(DownloadProgressTest, ReportsAtMostEvery100msAndAlwaysTheLastPiece) {
  TempDir dir;
  FakeApp app(dir.path());
  // A hand-moved clock replaces the real one, so the 100 ms rule is tested exactly and without
  // waiting.
  auto t = std::chrono::steady_clock::time_point{};
  DownloadProgress progress(&app, 300, [&] { return t; });
  progress.report(100);                                   // first: reported
  t += std::chrono::milliseconds(99);
  progress.report(150);                                   // too soon
  t += std::chrono::milliseconds(1);
  progress.report(200);                                   // 100 ms later: reported
  // No time has passed since the report of 200, but 300 equals the total, so it goes out anyway;
  // otherwise a display could stop short of the end.
  progress.report(300);                                   // completes the length: reported
  std::vector<std::uint64_t> done;
  for (const auto& event : app.events()) done.push_back(event.payload["done"]);
  EXPECT_EQ(done, (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_EQ(app.events()[0].payload.dump(), R"({"done":100,"phase":"download","total":300})");
}

TEST(Downloads, SuccessSendsTheEventSequenceAndOpensTheBook) {
  LoopbackServer server([](const HttpRequest&, Connection& c) { c.respond(200, kBook); });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  const std::string sha = sha256_hex(kBook);
  auto result = open_epub_url(server.url("/books/tiny.epub"), sha, app, current);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, reader_base_url());
  // The stem from the URL plus the first 16 digits of the key. Knowing the name in advance is what
  // lets a repeated request find its file.
  const std::string name = "tiny-" + sha.substr(0, 16) + ".epub";
  EXPECT_EQ(current.path(), app.books() / name);
  auto seen = phases(app);
  ASSERT_GE(seen.size(), 4u);
  // The first report comes before the size is known, hence the null total. Later ones carry 20028:
  // 28 bytes of header lines plus 20000 filler bytes.
  EXPECT_EQ(seen.front(), R"({"done":0,"phase":"download","total":null})");
  EXPECT_EQ(seen[seen.size() - 3], R"({"done":20028,"phase":"download","total":20028})");
  EXPECT_EQ(seen[seen.size() - 2], R"({"finished":true,"phase":"download"})");
  EXPECT_EQ(seen.back(), R"({"phase":"open"})");

  // The same URL with its hash again: nothing is fetched, only the open phase is reported.
  FakeApp* same = &app;
  // Remembers the event count, so the repeat can be shown to add exactly one event while the
  // server's request count stays at 1.
  const size_t before = same->events().size();
  ASSERT_TRUE(open_epub_url(server.url("/books/tiny.epub"), sha, app, current));
  EXPECT_EQ(server.requests_served(), 1);
  auto events = app.events();
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().payload.dump(), R"({"phase":"open"})");
}

TEST(Downloads, ACopyThatNoLongerMatchesItsHashIsFetchedAgain) {
  LoopbackServer server([](const HttpRequest&, Connection& c) { c.respond(200, kBook); });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  const std::string sha = sha256_hex(kBook);
  fs::create_directories(app.books());
  // The file has the exact name that the hash leads to but different content. Its presence is not
  // enough: the content is hashed again, and the mismatch forces one request.
  std::ofstream(app.books() / ("tiny-" + sha.substr(0, 16) + ".epub")) << "%PDF-tampered";
  ASSERT_TRUE(open_epub_url(server.url("/tiny.epub"), sha, app, current));
  EXPECT_EQ(server.requests_served(), 1);
}

TEST(Downloads, FailuresAreTextsAndLeaveNoPartFile) {
  // Each path triggers one kind of failure. /grows.epub sends 20 bytes without a Content-Length,
  // so the cap can only act on the bytes as they arrive, not on an announced size.
  LoopbackServer server([](const HttpRequest& r, Connection& c) {
    if (r.target == "/missing.epub") c.respond(404, "no");
    else if (r.target == "/big.epub") c.respond(200, std::string(11, 'x'));
    else if (r.target == "/grows.epub") c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(20, 'x'));
    else if (r.target == "/away.epub") c.respond(302, "", {{"Location", "http://localhost:1/x.epub"}});
    else c.respond(200, kBook);
  });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  DownloadSettings small;
  // With a cap of 10 bytes, the 11-byte body is one too many.
  small.cap = 10;
  struct Case {
    std::string url;
    std::optional<std::string> sha;
    std::string expected_prefix;
  };
  // A mismatch reports the received hash first and the expected one second. The file and ftp
  // addresses fail with the text of a request that could not be sent.
  const Case cases[] = {
      {server.url("/missing.epub"), std::nullopt, "HTTP 404 Not Found for " + server.url("/missing.epub")},
      {server.url("/big.epub"), std::nullopt, std::string(kBookTooLarge)},
      {server.url("/grows.epub"), std::nullopt, std::string(kBookTooLarge)},
      {server.url("/ok.epub"), std::string(64, '0'), "받은 파일 해시가 다르다: " + sha256_hex(kBook) + " != " + std::string(64, '0')},
      {"file:///etc/hostname", std::nullopt, "error sending request for url (file:///etc/hostname)"},
      {"ftp://127.0.0.1/x.epub", std::nullopt, "error sending request for url"},
  };
  for (const auto& c : cases) {
    // The hash case needs the default cap: its body has 20028 bytes, and the small cap would end
    // the transfer before any hash is compared.
    DownloadSettings settings = c.url.ends_with("/ok.epub") ? DownloadSettings{} : small;
    auto result = open_epub_url(c.url, c.sha, app, current, settings);
    ASSERT_FALSE(result) << c.url;
    EXPECT_TRUE(result.error().starts_with(c.expected_prefix)) << c.url << " -> " << result.error();
    // The books folder must be empty after each failure, which covers finished files as well as
    // part files.
    EXPECT_TRUE(files_in(app.books()).empty()) << c.url;
  }
  // The server answers with a redirect to localhost, which is not the host of the address that was
  // asked. The reason stands at the end of a longer message, so only the ending is compared.
  auto refused = open_epub_url(server.url("/away.epub"), std::nullopt, app, current);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with(": 다른 호스트로의 리다이렉트는 따르지 않는다")) << refused.error();
  EXPECT_TRUE(current.empty());
}

// What arrives must be a book before it joins the library: a PDF, or a ZIP package with a known marker.
// Anything else is removed, and the text is the one loading it would give.
TEST(Downloads, WhatIsNotABookIsNotKept) {
  // A well-formed archive without any book marker. It passes as a ZIP container and therefore gets
  // a different text from the gzip and HTML bodies.
  pubcore::test_support::ZipBuilder zip;
  zip.add("readme.txt", "a ZIP archive, but no book");
  struct Case {
    std::string target;
    std::string body;
    std::string_view text;
  };
  const Case cases[] = {
      {"/gzip.epub", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(200, 'g'),
       pubcore::formats::kUnsupportedFormat},
      {"/page.epub", "<!DOCTYPE html><html><head><title>Not found</title></head><body>Sorry</body></html>",
       pubcore::formats::kUnsupportedFormat},
      {"/zip.epub", zip.str(), pubcore::formats::kNoKnownFormat},
  };
  // The handler holds cases by reference, so the table must be declared before the server and
  // outlive it.
  LoopbackServer server([&](const HttpRequest& r, Connection& c) {
    for (const Case& k : cases) {
      if (r.target == k.target) {
        c.respond(200, k.body);
        return;
      }
    }
    c.respond(200, kBook);
  });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  for (const Case& k : cases) {
    // Each body is tried without a hash and with its correct one, so a matching hash does not
    // excuse content that is not a book.
    for (const auto& sha : {std::optional<std::string>(), std::optional(sha256_hex(k.body))}) {
      SCOPED_TRACE(k.target + (sha ? " with its hash" : ""));
      auto result = open_epub_url(server.url(k.target), sha, app, current);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), k.text);
      EXPECT_TRUE(files_in(app.books()).empty());
      EXPECT_TRUE(current.empty());
    }
  }
  // A book still arrives and opens.
  auto book = open_epub_url(server.url("/tiny.epub"), std::nullopt, app, current);
  ASSERT_TRUE(book) << book.error();
  ASSERT_TRUE(current.path());
  EXPECT_TRUE(fs::exists(*current.path()));
}

TEST(Downloads, ANewerRequestSupersedesARunningOne) {
  std::atomic<bool> release{false};
  // The slow path promises 100000 bytes, sends five and then holds the connection for up to 5
  // seconds (100 waits of 50 ms), or until release is set.
  LoopbackServer server([&](const HttpRequest& r, Connection& c) {
    if (r.target == "/slow.epub") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n%PDF-");
      for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    c.respond(200, kBook);
  });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  // Runs on its own thread, since the call blocks until the transfer ends.
  auto first = std::async(std::launch::async, [&] { return open_epub_url(server.url("/slow.epub"), std::nullopt, app, current); });
  // Wait until the first download holds the lock and has its answer's head.
  for (int i = 0; i < 100 && app.events().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto started = std::chrono::steady_clock::now();
  auto second = open_epub_url(server.url("/fast.epub"), std::nullopt, app, current);
  auto first_result = first.get();
  // Set only after the first result is in, so the first download ended because of the newer
  // request and not because the server let go.
  release = true;
  ASSERT_FALSE(first_result);
  EXPECT_EQ(first_result.error(), "superseded");
  ASSERT_TRUE(second) << second.error();
  // Three seconds is less than the 5 seconds the server would hold on, so a second download that
  // merely waited its turn would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // The cancelled download must not leave its partial file behind.
  for (const auto& f : files_in(app.books())) EXPECT_NE(f.extension(), ".part") << f;
}

TEST(Downloads, AStalledServerEndsTheTransfer) {
  LoopbackServer server([](const HttpRequest&, Connection& c) {
    // Announces 1000 bytes but sends five, so the client is left waiting for the rest.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n%PDF-");
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  DownloadSettings settings;
  // Well below the 2000 ms the server sleeps, so the client's own limit ends the transfer before
  // the connection closes.
  settings.stall_timeout = std::chrono::milliseconds(400);
  auto result = open_epub_url(server.url("/stall.epub"), std::nullopt, app, current, settings);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_TRUE(files_in(app.books()).empty());
}

TEST(Downloads, NeverWritesOverTheOpenBook) {
  LoopbackServer server([](const HttpRequest&, Connection& c) { c.respond(200, kBook); });
  TempDir dir;
  FakeApp app(dir.path());
  CurrentBook& current = app.current();
  ASSERT_TRUE(open_epub_url(server.url("/same.epub"), std::nullopt, app, current));
  const auto first_path = current.path();
  // The same URL without a hash leads to the same key and so to the same preferred name, but that
  // file is now the open book. The second download therefore gets another path, and the first file
  // stays.
  ASSERT_TRUE(open_epub_url(server.url("/same.epub"), std::nullopt, app, current));
  EXPECT_NE(current.path(), first_path);
  EXPECT_TRUE(fs::exists(*first_path));
}
