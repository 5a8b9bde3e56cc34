// The DevTools client over a pair of pipes standing in for the browser: odd messages and a browser that
// has gone away end calls with a text, never the program.

#include "shell/devtools.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>

namespace app::shell {
namespace {

using namespace std::chrono_literals;

// The browser's ends of the two pipes.
struct FakeBrowser {
  int reads = -1;   // what the client sends
  int writes = -1;  // what the client receives
  ~FakeBrowser() {
    if (reads >= 0) ::close(reads);
    if (writes >= 0) ::close(writes);
  }
  void say(const std::string& text) {
    std::string framed = text + std::string(1, '\0');
    ASSERT_EQ(::write(writes, framed.data(), framed.size()), ssize_t(framed.size()));
  }
};

std::pair<int, int> make_pipes(FakeBrowser& browser) {
  int to[2], from[2];
  EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
  browser.reads = to[0];
  browser.writes = from[1];
  return {to[1], from[0]};
}

TEST(DevToolsClientTest, OddMessagesFromTheBrowserAnswerCallsAndKeepTheReaderAlive) {
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);

  auto first = std::async(std::launch::async, [&] { return client.call("A", {}, "", 5s); });
  std::this_thread::sleep_for(100ms);
  browser.say(R"({"method":5})");
  browser.say(R"({"method":"Event","sessionId":7})");
  browser.say(R"({"id":1,"error":"boom"})");
  ASSERT_EQ(first.wait_for(3s), std::future_status::ready);
  EXPECT_FALSE(first.get().has_value());

  auto second = std::async(std::launch::async, [&] { return client.call("B", {}, "", 5s); });
  std::this_thread::sleep_for(100ms);
  browser.say(R"({"id":2,"result":{"ok":true}})");
  ASSERT_EQ(second.wait_for(3s), std::future_status::ready);
  auto result = second.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ((*result)["ok"], true);
}

TEST(DevToolsClientTest, BrowserGoneEndsCallsWithoutKillingTheProgram) {
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  ::close(browser.reads);
  browser.reads = -1;
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);
  auto result = client.call("A", {}, "", 1s);
  EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace app::shell
