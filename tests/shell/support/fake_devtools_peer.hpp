#pragma once
// The browser's side of the debugging pipe for tests of the DevTools client and what stands on it: the
// test hears the client's messages and says the browser's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace app::shell::webview {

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
  // The next message the client sent, once it has arrived (empty after 10 s without one): a call the
  // browser has heard is in the client's table, so an answer to it is not dropped as unknown.
  std::string hear() {
    std::string message;
    for (char c;;) {
      pollfd ready{reads, POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0 || ::read(reads, &c, 1) != 1) return "";
      if (c == '\0') return message;
      message += c;
    }
  }
};

inline std::pair<int, int> make_pipes(FakeBrowser& browser) {
  int to[2], from[2];
  EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
  browser.reads = to[0];
  browser.writes = from[1];
  return {to[1], from[0]};
}

}  // namespace app::shell::webview
