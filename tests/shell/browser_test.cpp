// The browser as the shell starts it, but without the program's interception (as a request that slipped
// past it would meet it): a name under localhost never reaches a server on this machine, on port 80 (when
// the test may listen there) or any other, while a loopback address still does.

#include "shell/webview/browser.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "shell/webview/devtools.hpp"
#include "support/loopback_server.hpp"

namespace app::shell::webview {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A listener on 127.0.0.1:80 that never answers, or -1 when the port is taken or not ours to use.
int listen_on_port_80() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(BrowserTest, LocalhostNamesNeverReachThisMachine) {
  auto binary = find_browser();
  if (!binary) GTEST_SKIP() << "no Chromium";
  auto profile = std::filesystem::temp_directory_path() / ("vv-browser-" + std::to_string(::getpid()));
  std::filesystem::remove_all(profile);
  int port80 = listen_on_port_80();
  std::mutex mutex;
  std::vector<std::string> hosts;  // the Host of every request the listener got
  vv_test::LoopbackServer server([&](const vv_test::HttpRequest& request, vv_test::Connection& c) {
    std::lock_guard lock(mutex);
    hosts.push_back(request.header("Host"));
    c.respond(200, "here");
  });

  auto process = launch_browser(browser_args(*binary, profile, "vv-test", {"--headless=new"}, ::geteuid() == 0),
                                browser_environment());
  ASSERT_TRUE(process) << process.error();
  DevToolsClient client(process->to_browser, process->from_browser, nullptr, nullptr, nullptr);
  std::string session;
  // The browser shows its first page when it is ready; a loaded machine may take a while.
  for (auto deadline = std::chrono::steady_clock::now() + 30s; session.empty() && std::chrono::steady_clock::now() < deadline;) {
    auto targets = client.call("Target.getTargets");
    ASSERT_TRUE(targets) << targets.error();
    for (const auto& info : (*targets)["targetInfos"])
      if (info.value("type", "") == "page") {
        auto attached = client.call("Target.attachToTarget", {{"targetId", info["targetId"]}, {"flatten", true}});
        ASSERT_TRUE(attached) << attached.error();
        session = (*attached).value("sessionId", "");
      }
    if (session.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(session.empty());
  auto navigate = [&](const std::string& url) {
    auto r = client.call("Page.navigate", {{"url", url}}, session, 20s);
    return r ? (*r).value("errorText", "") : r.error();
  };

  const std::string port = std::to_string(server.port());
  EXPECT_EQ(navigate("http://127.0.0.1:" + port + "/"), "");
  for (const std::string& url : {std::string("http://app.localhost/"), "http://x.localhost:" + port + "/"})
    EXPECT_EQ(navigate(url), "net::ERR_NAME_NOT_RESOLVED") << url;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::ranges::count(hosts, "127.0.0.1:" + port), int(hosts.size())) << "only the loopback address";
    EXPECT_FALSE(hosts.empty()) << "the loopback address must stay reachable";
  }
  if (port80 >= 0) {
    EXPECT_LT(::accept(port80, nullptr, nullptr), 0) << "a localhost name reached port 80";
    ::close(port80);
  }

  client.close();
  EXPECT_TRUE(end_browser(process->pid, 20s)) << "a browser whose pipe closes ends by itself";
  std::filesystem::remove_all(profile);
}

// The browser's process as the shell starts and ends it, with a shell script standing in for it.
TEST(BrowserProcessTest, RunsInItsOwnSessionWithItsOutputInACappedFile) {
  auto folder = std::filesystem::temp_directory_path() / ("vv-browser-out-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "webview.log";
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Waits for the copying thread, which ends once the script's output pipe has closed.
  auto settle_on = [&](const std::filesystem::path& path, const std::string& wanted) {
    for (int i = 0; i < 200 && read(path).find(wanted) == std::string::npos; ++i) std::this_thread::sleep_for(50ms);
    return read(path);
  };

  // Its own session: a signal to the program's process group does not reach it. It does not end
  // within no grace at all, so it is asked to end, then its lines are in the file, not on our terminal.
  auto waiting = launch_browser({"/bin/sh", "-c", "echo first line >&2; echo to stdout; exec sleep 60"},
                                browser_environment(), file, 1000);
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_EQ(::getsid(waiting->pid), waiting->pid);
  EXPECT_EQ(settle_on(file, "to stdout"), "first line\nto stdout\n");
  EXPECT_FALSE(end_browser(waiting->pid, 0ms));
  EXPECT_NE(::kill(waiting->pid, 0), 0) << "ended and reaped";
  for (int fd : {waiting->to_browser, waiting->from_browser}) ::close(fd);

  // A process that ends within its grace; a long output is kept under the limit, the last run's and
  // the older part of this one's moved aside.
  auto chatty = launch_browser({"/bin/sh", "-c", "i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done"},
                               browser_environment(), file, 1000);
  ASSERT_TRUE(chatty) << chatty.error();
  EXPECT_TRUE(end_browser(chatty->pid, 20s));
  const std::string last = settle_on(file, "line 299\n");
  EXPECT_NE(last.find("line 299\n"), std::string::npos);
  EXPECT_LE(std::filesystem::file_size(file), 1000u);
  EXPECT_LE(std::filesystem::file_size(folder / "webview.log.1"), 1000u);
  for (int fd : {chatty->to_browser, chatty->from_browser}) ::close(fd);

  // The temporary folder the browser is given replaces the one of this process.
  auto environment = browser_environment(folder);
  EXPECT_EQ(std::ranges::count(environment, "TMPDIR=" + folder.string()), 1);
  EXPECT_EQ(std::ranges::count_if(environment, [](const std::string& e) { return e.starts_with("TMPDIR="); }), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace app::shell::webview
