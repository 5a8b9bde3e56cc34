/*
 * Drives perform() over real HTTP exchanges, mostly against a LoopbackServer whose handler scripts
 * the answer within the test. A Request and Options go in. What comes back is either a response or
 * an error text, while head, body and tick callbacks can watch the transfer and stop it by
 * returning a text. An empty optional from a callback or from the redirect policy means carry on.
 * The two timing tests keep the server silent for longer than their upper bound, so only the
 * client can have ended the exchange in time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/net/http/http_client.hpp"
#include "loopback_server.hpp"

using namespace app::lib::http;
using vv_test::Connection;
using vv_test::HttpRequest;
using vv_test::LoopbackServer;

namespace {

Request get(const std::string& url) {
  Request r;
  r.url = url;
  return r;
}

Request post(const std::string& url, std::string body) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  return r;
}

// Streams a GET through the callbacks and returns whatever body arrived, even when the transfer
// fails halfway. The pointers are optional outputs. A failure shows only through error, which
// stays untouched on success, so a caller that passes none cannot tell a cut body from a whole
// one.
std::string collect(const std::string& url, Options options = {}, std::vector<size_t>* pieces = nullptr,
                    std::optional<std::uint64_t>* length = nullptr, std::string* error = nullptr) {
  std::string body;
  Callbacks cb;
  cb.on_head = [&](const Response& r) -> std::optional<std::string> {
    if (length) *length = r.content_length;
    return std::nullopt;
  };
  cb.on_body = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    if (pieces) pieces->push_back(piece.size());
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return std::nullopt;
  };
  auto result = perform(get(url), options, cb);
  if (!result && error) *error = result.error();
  return body;
}

}  // namespace

TEST(HttpClient, StreamsBodyInPiecesOfAtMost8KiB) {
  // 100,000 bytes cannot fit in twelve pieces of 8192 (98,304), so the body must arrive in at
  // least thirteen, and the limit below is really exercised.
  const std::string payload(100'000, 'x');
  LoopbackServer server([&](const HttpRequest&, Connection& c) { c.respond(200, payload); });
  std::vector<size_t> pieces;
  std::optional<std::uint64_t> length;
  EXPECT_EQ(collect(server.url("/book.epub"), {}, &pieces, &length), payload);
  EXPECT_EQ(length, 100'000u);
  for (size_t p : pieces) EXPECT_LE(p, 8192u);
}

TEST(HttpClient, CollectsSmallBodiesAndReportsAnyStatus) {
  LoopbackServer server([](const HttpRequest& r, Connection& c) {
    // Echoing the method and body back lets the client's side of the test check what was sent. The
    // 503 is still a successful result: perform() fails for a broken exchange, not for a bad
    // status.
    c.respond(503, r.method + " " + r.body, {{"X-Test", "1"}});
  });
  auto r = perform(post(server.url("/events"), "[1,2]"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "POST [1,2]");
  EXPECT_EQ(r->header("x-test"), "1");
}

TEST(HttpClient, RedirectsGoThroughThePolicy) {
  LoopbackServer server([](const HttpRequest& r, Connection& c) {
    // The first Location is relative and the second is an absolute path, so both forms must be
    // resolved against the URL that answered: /a leads to /b, then to /c.
    if (r.target == "/a") c.respond(302, "", {{"Location", "b"}});
    else if (r.target == "/b") c.respond(301, "", {{"Location", "/c"}});
    else c.respond(200, "final " + r.target);
  });
  std::vector<std::vector<std::string>> asked;
  Options options;
  options.redirect_policy = [&](const std::string&, const std::vector<std::string>& so_far) {
    // so_far holds the URLs already requested, starting with the original one and without the new
    // target. It is {/a} at the first redirect and {/a, /b} at the second.
    asked.push_back(so_far);
    return std::optional<std::string>();
  };
  auto r = perform(get(server.url("/a")), options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "final /c");
  EXPECT_EQ(r->url, server.url("/c"));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (std::vector<std::string>{server.url("/a"), server.url("/b")}));

  options.redirect_policy = [](const std::string&, const std::vector<std::string>&) {
    return std::optional<std::string>("다른 호스트로의 리다이렉트는 따르지 않는다");
  };
  auto refused = perform(get(server.url("/a")), options);
  ASSERT_FALSE(refused);
  // A policy's refusal comes after a prefix ending in a colon, unlike the texts of the head and
  // tick callbacks, which come back exactly as given.
  EXPECT_TRUE(refused.error().ends_with(": 다른 호스트로의 리다이렉트는 따르지 않는다")) << refused.error();

  // Without a policy the redirect answer itself comes back.
  auto raw = perform(get(server.url("/a")));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 302);
}

TEST(HttpClient, FollowUpToCountsRedirects) {
  // The list includes the original URL, so its size equals the number of the redirect being asked
  // about. Two entries mean the second redirect, which is allowed; three mean the third, which is
  // refused.
  auto policy = follow_up_to(2);
  EXPECT_FALSE(policy("http://h/2", {"http://h/0", "http://h/1"}));
  EXPECT_TRUE(policy("http://h/3", {"http://h/0", "http://h/1", "http://h/2"}));
  // One earlier URL is well within the limit, so this refusal comes from the target's scheme
  // alone.
  EXPECT_TRUE(policy("file:///etc/passwd", {"http://h/0"}));
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto r = perform(get(url));
    EXPECT_FALSE(r) << url;
  }
  EXPECT_TRUE(is_http_url("HTTPS://example.org/x"));
  EXPECT_FALSE(is_http_url("file:///x"));
  // A scheme without a host does not count as an HTTP URL.
  EXPECT_FALSE(is_http_url("http://"));
}

TEST(HttpClient, StallLimitEndsASilentTransfer) {
  LoopbackServer server([](const HttpRequest&, Connection& c) {
    // Three of the promised 100 bytes arrive and then nothing, so the client is left waiting for
    // 97 more on an open connection.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  Options options;
  options.stall_timeout = std::chrono::milliseconds(500);
  std::string error;
  auto start = std::chrono::steady_clock::now();
  collect(server.url("/slow"), options, nullptr, nullptr, &error);
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
  // The server sleeps 2500 ms, so finishing under 2000 ms shows that the 500 ms stall limit ended
  // the wait and not the closing connection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(HttpClient, TickCanEndTheExchangeWhileNothingArrives) {
  LoopbackServer server([](const HttpRequest&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  });
  Callbacks cb;
  bool head_seen = false;
  int ticks = 0;
  cb.on_head = [&](const Response&) {
    head_seen = true;
    return std::optional<std::string>();
  };
  cb.on_tick = [&]() -> std::optional<std::string> {
    // Ticks before the head are not counted, because the && stops before the increment. After the
    // head, ticks one and two carry on and the third ends the exchange, although no body byte has
    // come to trigger on_body.
    if (head_seen && ++ticks > 2) return "superseded";
    return std::nullopt;
  };
  cb.on_body = [](std::span<const std::uint8_t>) { return std::optional<std::string>(); };
  auto start = std::chrono::steady_clock::now();
  auto r = perform(get(server.url("/x")), {}, cb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "superseded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(HttpClient, HeadCallbackCanRefuseBeforeAnyBodyByte) {
  LoopbackServer server([](const HttpRequest&, Connection& c) { c.respond(200, std::string(5000, 'y')); });
  Callbacks cb;
  bool body_seen = false;
  cb.on_head = [](const Response& r) -> std::optional<std::string> {
    // The declared length of 5000 is over 10, so the refusal rests on the headers alone and
    // on_body must never run.
    if (r.content_length > 10u) return "too big";
    return std::nullopt;
  };
  cb.on_body = [&](std::span<const std::uint8_t>) {
    body_seen = true;
    return std::optional<std::string>();
  };
  auto r = perform(get(server.url("/x")), {}, cb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "too big");
  EXPECT_FALSE(body_seen);
}

TEST(HttpClient, ConnectionFailuresAreTexts) {
  // Relies on nothing listening on port 1 of the local machine. The error has to name the URL that
  // failed.
  auto r = perform(get("http://127.0.0.1:1/"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("http://127.0.0.1:1/"), std::string::npos) << r.error();
}

TEST(HttpStatusText, NamesReasonPhrases) {
  // Codes without a known phrase keep their number and get a fixed placeholder, both inside a
  // known class (299) and outside the usual range (999).
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"}, {404, "404 Not Found"}, {416, "416 Range Not Satisfiable"},
      {503, "503 Service Unavailable"}, {299, "299 <unknown status code>"}, {999, "999 <unknown status code>"}};
  for (auto [code, text] : cases) EXPECT_EQ(status_text(code), text);
}
