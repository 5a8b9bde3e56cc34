// The web view's start-up against a stand-in browser that speaks the debugging pipe: a browser that is
// only slow (its window late, a call answered after the ordinary time limit, as on a busy machine) is
// waited for, and one that ends or closes its pipe while the program starts fails the start at once with
// a text that says so, not one about time running out.

#include "shell/webview/webview.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "shell/platform/main_loop.hpp"

namespace app::shell {

const AssetTable& test_assets();

namespace webview {
namespace {

namespace fs = std::filesystem;

// Answers every call at once with what start-up needs, except as its switches say:
//   --fake-slow=METHOD:SECONDS   answers METHOD that much later
//   --fake-window-after=SECONDS  shows no page target until then
//   --fake-end=METHOD:exit       ends when METHOD arrives
//   --fake-end=METHOD:close      closes its pipe when METHOD arrives, and lives on a moment
// It ends when asked to close.
constexpr const char* kFakeBrowser = R"PY(#!/usr/bin/env python3
import json, os, sys, threading, time
switches = dict(a[7:].partition('=')[::2] for a in sys.argv[1:] if a.startswith('--fake-'))
slow_method, _, slow_seconds = switches.get('slow', ':0').partition(':')
window_after = float(switches.get('window-after', '0'))
end_method, _, end_how = switches.get('end', ':').partition(':')
started = time.monotonic()
lock = threading.Lock()

def answer(message, result):
    reply = {'id': message['id'], 'result': result}
    if 'sessionId' in message:
        reply['sessionId'] = message['sessionId']
    with lock:
        os.write(4, json.dumps(reply).encode() + b'\0')

pending = b''
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        os._exit(0)
    pending += chunk
    while b'\0' in pending:
        text, pending = pending.split(b'\0', 1)
        message = json.loads(text)
        method = message['method']
        if method == 'Browser.close':
            os._exit(0)
        if method == end_method:
            if end_how == 'close':
                os.close(3)
                os.close(4)
                time.sleep(1)
            os._exit(0)
        result = {}
        if method == 'Target.getTargets':
            shown = time.monotonic() - started >= window_after
            result = {'targetInfos': [{'type': 'page', 'targetId': 'P', 'url': 'data:'}] if shown else []}
        elif method == 'Target.attachToTarget':
            result = {'sessionId': 'S'}
        elif method == 'Browser.getWindowForTarget':
            result = {'windowId': 1}
        if method == slow_method:
            threading.Timer(float(slow_seconds), answer, (message, result)).start()
        else:
            answer(message, result)
)PY";

class WebViewStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vv-webview-start-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "browser") << kFakeBrowser;
    fs::permissions(folder / "browser", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Starts a web view on the stand-in with `switches`; the start's result.
  std::expected<void, std::string> start(const std::string& name, const std::vector<std::string>& switches) {
    platform::MainLoop loop;
    WebView view(loop, test_assets(), WebViewHooks{});
    WebViewOptions options;
    options.browser = folder / "browser";
    options.profile = folder / name;
    options.extra_args = switches;
    return view.start(options);
  }

  fs::path folder;
};

TEST_F(WebViewStartTest, ASlowBrowserIsWaitedFor) {
  // Past the ordinary limit of a call (the window: past its double, as each look for it takes a call), all
  // at once so that the test takes that time only once.
  const auto bound = std::chrono::duration_cast<std::chrono::seconds>(kCallBound).count();
  const auto late = std::to_string(bound + 2);
  struct Case {
    std::string name;
    std::vector<std::string> switches;
  };
  const std::vector<Case> cases = {
      {"the page's set-up answered late", {"--fake-slow=Runtime.enable:" + late}},
      {"the window shown late", {"--fake-window-after=" + std::to_string(2 * bound + 2)}},
  };
  std::vector<std::future<std::expected<void, std::string>>> starts;
  for (const auto& c : cases)
    starts.push_back(std::async(std::launch::async, [&, i = starts.size()] { return start("slow" + std::to_string(i), c.switches); }));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto started = starts[i].get();
    EXPECT_TRUE(started.has_value()) << cases[i].name << ": " << started.error();
  }
}

TEST_F(WebViewStartTest, ABrowserThatEndsOrClosesItsPipeFailsTheStartAtOnce) {
  struct Case {
    std::string end, failure;
  };
  const std::vector<Case> cases = {
      {"Browser.getVersion:exit", "web view: start: devtools connection closed"},
      {"Fetch.enable:close", "web view: interception: devtools connection closed"},
      {"Target.getTargets:exit", "web view: targets: devtools connection closed"},
      {"Runtime.enable:close", "web view: Runtime.enable: devtools connection closed"},
      {"Page.enable:exit", "web view: Page.enable: devtools connection closed"},
  };
  for (const auto& c : cases) {
    auto started = start("end", {"--fake-end=" + c.end});
    ASSERT_FALSE(started.has_value()) << c.end;
    // Not the time limit's text: the start ended on the pipe's end, not after waiting out the limit.
    EXPECT_EQ(started.error(), c.failure) << c.end;
  }
}

}  // namespace
}  // namespace webview
}  // namespace app::shell
