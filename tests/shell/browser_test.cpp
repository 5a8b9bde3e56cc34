// The browser as the shell starts it, but without the program's interception (as a request that slipped
// past it would meet it): a name under localhost never reaches a server on this machine, on port 80 (when
// the test may listen there) or any other, while a loopback address still does.

#include "shell/browser.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "shell/devtools.hpp"
#include "support/loopback_server.hpp"

namespace app::shell {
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
  kill_browser(process->pid);
  std::filesystem::remove_all(profile);
}

}  // namespace
}  // namespace app::shell
