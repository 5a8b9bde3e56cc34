// The DevTools client over a pair of pipes standing in for the browser: odd messages and a browser that
// has gone away end calls with a text, never the program.

#include "shell/webview/devtools.hpp"

#include "lib/base/base64.hpp"
#include "support/fake_devtools_peer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace app::shell::webview {
namespace {

using namespace std::chrono_literals;

// Runs DevToolsClient against a FakeBrowser that holds the far ends of two pipes, so a test can
// read what the client writes and write what the browser would answer. Messages are JSON texts
// closed by a zero byte, and an answer finds its call by id, which a new client counts up from 1.
// Blocking calls run in std::async while the test thread plays the browser. The tests cover odd
// answers, time-outs, framing, outgoing bodies and a closed pipe.
TEST(DevToolsClientTest, OddMessagesFromTheBrowserAnswerCallsAndKeepTheReaderAlive) {
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);

  // The future is destroyed before client and its destructor waits for the call to end, so an
  // early return from a failed assertion cannot leave the thread using a dead client.
  auto first = std::async(std::launch::async, [&] { return client.call("A", {}, "", 5s); });
  ASSERT_NE(browser.hear(), "");
  // Neither a numeric method nor a numeric session id may throw out of the reader: an exception
  // that escapes a thread ends the process.
  browser.say(R"({"method":5})");
  browser.say(R"({"method":"Event","sessionId":7})");
  // The error is a bare string where the protocol has an object with a message; the call must
  // still end, as a failure, well before its 5 s limit.
  browser.say(R"({"id":1,"error":"boom"})");
  ASSERT_EQ(first.wait_for(3s), std::future_status::ready);
  EXPECT_FALSE(first.get().has_value());

  auto second = std::async(std::launch::async, [&] { return client.call("B", {}, "", 5s); });
  ASSERT_NE(browser.hear(), "");
  // A good answer to call 2 shows that the reader survived the three odd messages.
  browser.say(R"({"id":2,"result":{"ok":true}})");
  ASSERT_EQ(second.wait_for(3s), std::future_status::ready);
  auto result = second.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["ok"], true);
}

TEST(DevToolsClientTest, ACallAnsweredWhileAnotherTimesOutEndsOnceAndLeavesTheWatchdogWhole) {
  // The time-out of call 1 is reported while the browser answers call 2, the call after it in the
  // client's table: the watchdog must not go on from a place in the table the answer took away.
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);
  std::promise<bool> second_done;
  auto second = second_done.get_future();
  std::promise<std::string> first_done;
  client.send("First", {}, "",
              [&](std::expected<nlohmann::json, std::string> r) {
                browser.say(R"({"id":2,"result":{}})");
                // Holds the time-out report open until the answer to call 2 has been handled, or
                // for 3 s at most, so the table changes in the middle of the report.
                second.wait_for(3s);
                // A promise takes one value, so a second report of the same call would throw here.
                first_done.set_value(r ? "answered" : r.error());
              },
              100ms);
  // The 60 s limit keeps this call from timing out within the test; its callback runs because of
  // the answer.
  client.send("Second", {}, "", [&](std::expected<nlohmann::json, std::string> r) { second_done.set_value(r.has_value()); },
              60s);
  auto first = first_done.get_future();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get(), "devtools call First timed out");
  // The watchdog goes on working: a later call still times out.
  auto third = std::async(std::launch::async, [&] { return client.call("Third", {}, "", 300ms); });
  ASSERT_EQ(third.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(third.get().error(), "devtools call Third timed out");
}

TEST(DevToolsClientTest, MessagesArriveWholeAndInOrderHoweverTheyAreCut) {
  // Several messages in one read, one message over many reads, and a message end at a read's edge.
  std::vector<std::string> sent;
  for (int i = 0; i < 6; ++i) sent.push_back("{\"method\":\"E\",\"params\":{\"n\":" + std::to_string(i) + "}}");
  // At 300000 bytes this message is larger than the biggest fixed piece, 65536, so it spans
  // several writes, with small messages before and after it.
  sent.insert(sent.begin() + 3, "{\"method\":\"E\",\"params\":{\"big\":\"" + std::string(300000, 'x') + "\"}}");
  std::string stream;
  for (const auto& m : sent) stream += m + std::string(1, '\0');

  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, stream.size()}) {
    SCOPED_TRACE(piece);
    FakeBrowser browser;
    auto [to_browser, from_browser] = make_pipes(browser);
    std::mutex mutex;
    std::vector<std::string> received;
    std::promise<void> all;
    // nlohmann keeps object keys sorted, so the rebuilt message dumps to the same text that was
    // sent and can be compared as a string. The mutex, the vector and the promise are declared
    // before client and so outlive it.
    DevToolsClient client(to_browser, from_browser, [&](const std::string&, const nlohmann::json& params, const std::string&) {
      std::lock_guard lock(mutex);
      received.push_back(nlohmann::json{{"method", "E"}, {"params", params}}.dump());
      if (received.size() == sent.size()) all.set_value();
    }, nullptr, nullptr);
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      // The pipe blocks, so a write larger than its capacity waits for the client to drain it and
      // then returns the full count.
      ASSERT_EQ(::write(browser.writes, stream.data() + at, n), ssize_t(n));
    }
    ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, sent);
  }
}

TEST(DevToolsClientTest, CallsReachTheBrowserAsTheJsonTheyStandFor) {
  // A body is written into the message by hand; each message must still read as the call it stands for.
  std::vector<std::uint8_t> bytes(70000);
  // 7 is odd, so the values modulo 256 run through all 256 bytes before repeating.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);
  client.send("Plain", {{"a", "\"quoted\"\n"}}, "", nullptr);
  // The quote inside the session id must be escaped in the hand-written message, or the JSON would
  // break there.
  client.send_with_bytes("Fetch.fulfillRequest", {{"requestId", "r1"}, {"responseCode", 200}}, "body", bytes, "S\"1",
                         nullptr);
  client.send_with_bytes("Empty", nlohmann::json::object(), "body", std::span<const std::uint8_t>(), "", nullptr);
  // With an empty member name no body is written at all, while the call before it sends an empty
  // string.
  client.send_with_bytes("NoParams", nlohmann::json::object(), "", {}, "", nullptr);
  // The same bytes written in pieces of uneven sizes come out as one body; a body past its cap is not sent.
  const auto in_pieces = [&](const std::function<bool(std::string_view)>& sink) {
    std::size_t at = 0;
    // The sizes run 1, 4, 13, 40 and so on, each one more than a multiple of three, so base64
    // groups of three bytes straddle the pieces and the encoder has to carry the remainder over.
    for (std::size_t size = 1; at < bytes.size(); size = size * 3 + 1) {
      const std::size_t n = std::min(size, bytes.size() - at);
      if (!sink(std::string_view(reinterpret_cast<const char*>(bytes.data() + at), n))) return false;
      at += n;
    }
    return true;
  };
  EXPECT_TRUE(client.send_with_written_bytes("Written", {{"requestId", "r2"}}, "body", in_pieces, bytes.size(), "",
                                             nullptr));
  // The cap is one byte short of the body. The refused call still uses up id 6, which is why After
  // is expected with id 7.
  EXPECT_FALSE(client.send_with_written_bytes("TooLarge", {}, "body", in_pieces, bytes.size() - 1, "", nullptr));
  client.send("After", {}, "", nullptr);

  const nlohmann::json expected[] = {
      {{"id", 1}, {"method", "Plain"}, {"params", {{"a", "\"quoted\"\n"}}}},
      {{"id", 2}, {"method", "Fetch.fulfillRequest"}, {"sessionId", "S\"1"},
       {"params", {{"requestId", "r1"}, {"responseCode", 200}, {"body", nlohmann::json::binary_t(bytes)}}}},
      {{"id", 3}, {"method", "Empty"}, {"params", {{"body", ""}}}},
      {{"id", 4}, {"method", "NoParams"}, {"params", nlohmann::json::object()}},
      {{"id", 5}, {"method", "Written"}, {"params", {{"requestId", "r2"}, {"body", nlohmann::json::binary_t(bytes)}}}},
      {{"id", 7}, {"method", "After"}, {"params", nlohmann::json::object()}},
  };
  std::string stream;
  char chunk[65536];
  // JSON escapes control characters inside strings, so a zero byte in the stream can only be the
  // end of a message.
  while (std::count(stream.begin(), stream.end(), '\0') < std::ssize(expected)) {
    const ssize_t n = ::read(browser.reads, chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    stream.append(chunk, std::size_t(n));
  }
  std::size_t start = 0;
  for (const auto& want : expected) {
    const std::size_t end = stream.find('\0', start);
    auto got = nlohmann::json::parse(stream.substr(start, end - start));
    start = end + 1;
    if (want["params"].contains("body") && want["params"]["body"].is_binary()) {
      EXPECT_EQ(lib::base64_decode(got["params"]["body"].get<std::string>()), bytes);
      // The decoded body has been compared already; putting the expected one in its place lets the
      // whole-object comparison check the rest.
      got["params"]["body"] = want["params"]["body"];
    }
    EXPECT_EQ(got, want);
  }
}

TEST(DevToolsClientTest, BrowserGoneEndsCallsWithoutKillingTheProgram) {
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  ::close(browser.reads);
  // Keeps the destructor from closing the same descriptor number again, when it might belong to
  // something else.
  browser.reads = -1;
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);
  // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process; the
  // call has to return an error instead.
  auto result = client.call("A", {}, "", 1s);
  EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace app::shell::webview
