// The window belongs to the program, as a person meets it on a desktop (a private Xvfb with openbox, real
// key presses from xdotool): the browser's own keys do nothing while the page's keys work, the window is
// titled "vortaviewer" from the moment it exists, the page is the only entry of the window's history,
// every way of ending keeps what the page stored and leaves nothing behind, the browser's own output goes
// to a file in the log folder, and a book link to a server on this machine needs no browser prompt.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support/cdp_socket.hpp"
#include "support/loopback_server.hpp"
#include "support/program.hpp"
#include "support/x_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using vv_test::CdpSocket;
using vv_test::Program;
using vv_test::read_file;
using vv_test::settle;
using vv_test::XDisplay;

// The environment of a program with its window on `display` (reachable over a debugging port for the
// test), and its temporary files in `temp`.
std::vector<std::string> on_display(const XDisplay& display, const fs::path& temp) {
  return {"DISPLAY=" + display.name(), "VORTAVIEWER_WEBVIEW_ARGS=--remote-debugging-port=0", "TMPDIR=" + temp.string()};
}

// The visible windows of the program (its browser's), by title.
std::vector<std::string> window_titles(const XDisplay& display) {
  std::vector<std::string> titles;
  std::istringstream ids(display.xdotool("search --onlyvisible --class vortaviewer"));
  for (std::string id; ids >> id;) {
    std::string title = display.xdotool("getwindowname " + id);
    while (!title.empty() && title.back() == '\n') title.pop_back();
    titles.push_back(title);
  }
  return titles;
}

// Every target of the browser but the page (new windows, tabs, developer tools), by type and address.
std::vector<std::string> other_targets(CdpSocket& cdp) {
  std::vector<std::string> out;
  auto targets = cdp.call("Target.getTargets");
  if (!targets) return {"no answer: " + targets.error()};
  for (const auto& info : (*targets)["targetInfos"]) {
    const std::string type = info.value("type", ""), url = info.value("url", "");
    if (type == "browser" || (type == "page" && url.starts_with("http://app.localhost/"))) continue;
    if (type == "iframe" || type == "worker" || type == "shared_worker" || type == "service_worker") continue;
    out.push_back(type + " " + url);
  }
  return out;
}

class BrowserWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display.name().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
    if (!display.window_manager_running()) GTEST_SKIP() << "needs openbox";
    temp = home.path / "tmp";
    fs::create_directories(temp);
  }

  // Starts the program on the display and waits for the library; the page's session.
  std::string start(std::unique_ptr<Program>& program, CdpSocket& cdp, const std::string& name) {
    output = home.path / (name + ".out");
    fs::remove(home.local() / "webview" / "DevToolsActivePort");  // the previous run's
    program = std::make_unique<Program>(home.path, std::vector<std::string>{}, output, on_display(display, temp));
    std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
    if (session.empty()) return "";
    if (settle(cdp, session, "!!document.querySelector('#library:not([hidden]) .lib-card')", true) != true)
      return "";
    return session;
  }

  std::string errors() const { return read_file(output) + read_file(output.string() + ".err"); }

  // The program's window, focused, with the pointer over an empty part of the library.
  std::string focus_window() {
    std::string window = display.xdotool("search --sync --onlyvisible --class vortaviewer");
    window = window.substr(0, window.find('\n'));
    display.xdotool("windowactivate --sync " + window + " mousemove --window " + window + " 780 580 click 1");
    return window;
  }

  XDisplay display{true};
  vv_test::ProgramHome home;
  fs::path temp, output;
};

TEST_F(BrowserWindowTest, BrowserKeysDoNothingWhilePageKeysWork) {
  // The window's titles from before it exists until the library shows: a watcher started first. It ends
  // after a whole look begun once told to stop, so it has seen the shown window even when a look takes
  // long (a loaded machine).
  const fs::path titles_file = home.path / "titles.txt";
  const fs::path stop_file = home.path / "titles.stop";
  std::thread watcher([&] {
    display.run("sh -c 'last=0; while [ $last = 0 ]; do [ -e " + stop_file.string() +
                " ] && last=1; for w in $(xdotool search --onlyvisible --class vortaviewer 2>/dev/null); do "
                "xdotool getwindowname $w; done; done' >" + titles_file.string() + " 2>/dev/null");
  });
  std::unique_ptr<Program> program;
  CdpSocket cdp;
  const std::string session = start(program, cdp, "keys");
  std::ofstream(stop_file).put('\n');
  watcher.join();
  ASSERT_FALSE(session.empty()) << errors();
  std::set<std::string> titles;
  std::istringstream seen_titles(read_file(titles_file));
  for (std::string line; std::getline(seen_titles, line);) titles.insert(line);
  EXPECT_EQ(titles, std::set<std::string>{"vortaviewer"}) << "the window's titles from its first frame on";

  const std::string window = focus_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(cdp.evaluate(session, "window.__mark = true; window.__keys = [];"
                                    "addEventListener('keydown', (e) => __keys.push(e.key + (e.defaultPrevented ? '!' : '')));"
                                    "true"));
  // The window manager has given the window focus, but the browser may pass keys to the page only a
  // moment later: a lone Shift is pressed until the page hears one, so the first checked key is not lost.
  bool page_hears_keys = false;
  for (const auto deadline = std::chrono::steady_clock::now() + vv_test::kPatience;
       !page_hears_keys && std::chrono::steady_clock::now() < deadline;) {
    display.xdotool("key Shift_L");
    page_hears_keys = settle(cdp, session, "__keys.includes('Shift')", true, 1s) == true;
  }
  ASSERT_TRUE(page_hears_keys) << "the focused window passes no key to the page";
  // The browser's keys: those it acts on before the page (taken on the window: the page never sees
  // them), and those the page sees first (the browser's action cancelled: the page sees them cancelled).
  struct Press {
    std::string keys, page_sees;  // the key's name as the page gets it, "" when it must not arrive
  };
  const std::vector<Press> presses = {
      {"F12", ""},          {"ctrl+shift+i", ""},   {"ctrl+shift+j", ""},   {"ctrl+shift+c", ""},
      {"ctrl+j", ""},       {"ctrl+n", ""},         {"ctrl+t", ""},         {"ctrl+shift+n", ""},
      {"ctrl+shift+t", ""}, {"ctrl+shift+w", ""},   {"ctrl+shift+Delete", ""}, {"ctrl+d", ""},
      {"ctrl+shift+b", ""}, {"ctrl+shift+a", ""},   {"F1", ""},             {"alt+Home", ""},
      {"ctrl+Tab", ""},     {"alt+f", ""},          {"ctrl+l", ""},         {"F6", ""},
      {"ctrl+h", "h!"},     {"ctrl+shift+o", "O!"}, {"ctrl+f", "f!"},       {"ctrl+g", "g!"},
      {"F3", "F3!"},        {"ctrl+p", "p!"},       {"ctrl+s", "s!"},       {"ctrl+o", "o!"},
      {"ctrl+u", "u!"},     {"ctrl+w", "w!"},       {"shift+Escape", "Escape!"}, {"F7", "F7!"},
      {"alt+d", "d!"},      {"ctrl+e", "e!"},
  };
  for (const auto& press : presses) {
    ASSERT_TRUE(cdp.evaluate(session, "__keys = []; true"));
    // A lone Shift after the key: once the page has it, the browser has handled the key before it.
    display.xdotool("key --clearmodifiers " + press.keys + " key Shift_L");
    EXPECT_EQ(settle(cdp, session, "__keys.at(-1)", "Shift"), "Shift") << press.keys;
    auto keys = cdp.evaluate(session, "__keys.filter((k) => !['Control', 'Shift', 'Alt'].includes(k))");
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, press.page_sees.empty() ? Json::array() : Json::array({press.page_sees})) << press.keys;
    EXPECT_EQ(other_targets(cdp), std::vector<std::string>()) << press.keys;
    EXPECT_EQ(window_titles(display), std::vector<std::string>{"vortaviewer"}) << press.keys;
    Json expected = {true, "http://app.localhost/index.html", 800};
    EXPECT_EQ(cdp.evaluate(session, "[window.__mark === true, location.href, innerWidth]").value_or(Json("page gone")),
              expected)
        << press.keys;
  }

  // A key the page handles itself still reaches it: F11 is its full screen, and back.
  display.xdotool("key F11");
  EXPECT_EQ(settle(cdp, session, "innerWidth", 1280), 1280) << "the page's own F11\n" << errors();
  display.xdotool("key F11");
  EXPECT_EQ(settle(cdp, session, "innerWidth", 800), 800) << errors();
}

TEST_F(BrowserWindowTest, PageIsTheOnlyEntryOfTheWindowsHistory) {
  std::unique_ptr<Program> program;
  CdpSocket cdp;
  std::string session = start(program, cdp, "history");
  ASSERT_FALSE(session.empty()) << errors();
  ASSERT_TRUE(cdp.call("Page.enable", Json::object(), session));
  auto entries = [&] {
    auto history = cdp.call("Page.getNavigationHistory", Json::object(), session);
    Json urls = Json::array();
    if (history)
      for (const auto& entry : (*history)["entries"]) urls.push_back(entry.value("url", ""));
    return urls;
  };
  const Json only_page = Json::array({"http://app.localhost/index.html"});
  EXPECT_EQ(entries(), only_page) << "the start page must not stay behind the page";

  // The page loaded anew (as a page link or a reload of the window does): still one entry.
  ASSERT_TRUE(cdp.evaluate(session, "location.assign('/index.html?again'), true"));
  ASSERT_EQ(settle(cdp, session, "location.search === '?again' && !!document.querySelector('#library:not([hidden]) .lib-card')",
                   true),
            true);
  EXPECT_EQ(settle(cdp, session, "history.length", 1), 1);
  EXPECT_EQ(entries(), Json::array({"http://app.localhost/index.html?again"}));

  // Neither a script nor a rightward touch swipe takes the window back.
  ASSERT_TRUE(cdp.evaluate(session, "window.__mark = true; history.back(); history.go(-1); true"));
  ASSERT_TRUE(cdp.call("Input.synthesizeScrollGesture",
                       {{"x", 5}, {"y", 300}, {"xDistance", 700}, {"yDistance", 0}, {"gestureSourceType", "touch"},
                        {"speed", 2000}},
                       session));
  ASSERT_TRUE(cdp.call("Browser.getVersion"));
  EXPECT_EQ(cdp.evaluate(session, "[window.__mark === true, location.search]").value_or(Json("page gone")),
            Json({true, "?again"}));
}

// One way of ending the program, the exit code it must end with, and whether it needs a window manager.
struct Ending {
  std::string name;
  int code;
  std::function<void(Program&, const XDisplay&, CdpSocket&, const std::string&)> end;
};

TEST_F(BrowserWindowTest, EveryWayOfEndingKeepsWhatThePageStored) {
  auto frame_close = [](Program&, const XDisplay& display, CdpSocket&, const std::string&) {
    std::string window = display.xdotool("search --onlyvisible --class vortaviewer");
    window = window.substr(0, window.find('\n'));
    std::string info = display.run("xwininfo -id " + window);
    auto number = [&](const std::string& label) {
      auto at = info.find(label);
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size());
    };
    const int x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:"), width = number("Width:");
    // openbox's close button, at the right end of the title bar above the window.
    display.xdotool("mousemove " + std::to_string(x + width - 11) + " " + std::to_string(y - 11) + " click 1");
  };
  const std::vector<Ending> endings = {
      {"title bar close", 0, frame_close},
      {"Alt+F4", 0,
       [](Program&, const XDisplay& display, CdpSocket&, const std::string&) {
         std::string window = display.xdotool("search --onlyvisible --class vortaviewer");
         window = window.substr(0, window.find('\n'));
         display.xdotool("windowactivate --sync " + window + " key --clearmodifiers alt+F4");
       }},
      {"SIGTERM", 128 + SIGTERM, [](Program& p, const XDisplay&, CdpSocket&, const std::string&) { p.send_signal(SIGTERM); }},
      {"SIGTERM to the process group", 128 + SIGTERM,
       [](Program& p, const XDisplay&, CdpSocket&, const std::string&) { p.send_group_signal(SIGTERM); }},
      {"SIGINT", 128 + SIGINT, [](Program& p, const XDisplay&, CdpSocket&, const std::string&) { p.send_signal(SIGINT); }},
      {"SIGHUP", 128 + SIGHUP, [](Program& p, const XDisplay&, CdpSocket&, const std::string&) { p.send_signal(SIGHUP); }},
      {"the page's own close", 0,
       [](Program&, const XDisplay&, CdpSocket& cdp, const std::string& session) {
         cdp.evaluate(session, "setTimeout(() => window.close(), 0), true");
       }},
  };
  // One round each (more with VV_EXIT_ROUNDS): a loss shows as a missing value after the restart.
  const char* rounds_env = std::getenv("VV_EXIT_ROUNDS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 1;
  const fs::path profile = home.local() / "webview";
  int run = 0;
  for (const auto& ending : endings) {
    for (int round = 0; round < rounds; ++round, ++run) {
      const std::string label = ending.name + " #" + std::to_string(round);
      const std::string value = "kept " + std::to_string(run);
      std::string ended;  // what the ending program said, for a loss found after the restart
      {
        std::unique_ptr<Program> program;
        CdpSocket cdp;
        std::string session = start(program, cdp, "end" + std::to_string(run));
        ASSERT_FALSE(session.empty()) << label << errors();
        // Stored the moment before the end, as a page turn stores the reading place.
        ASSERT_TRUE(cdp.evaluate(session, "localStorage.setItem('vv-place', " + Json(value).dump() + "), true"));
        ending.end(*program, display, cdp, session);
        EXPECT_EQ(program->wait_exit(vv_test::kPatience), ending.code) << label << errors();
        ended = errors();
      }
      // Nothing left behind: no browser process on the profile, nothing in the temporary folder, no
      // instance links in the profile.
      EXPECT_EQ(fs::is_empty(temp), true) << label;
      for (const char* link : {"SingletonLock", "SingletonSocket", "SingletonCookie"})
        EXPECT_FALSE(fs::is_symlink(profile / link)) << label << ": " << link;
      std::unique_ptr<Program> again;
      CdpSocket cdp;
      std::string session = start(again, cdp, "read" + std::to_string(run));
      ASSERT_FALSE(session.empty()) << label << errors();
      EXPECT_EQ(cdp.evaluate(session, "localStorage.getItem('vv-place')").value_or(Json("no answer")), value)
          << label << "\nthe ending program said:\n" << ended;
      cdp.call("Browser.close");
      EXPECT_EQ(again->wait_exit(vv_test::kPatience), 0) << label;
    }
  }
  // The browser's own lines went to the log folder, not to the terminal.
  EXPECT_NE(read_file(home.local() / "logs" / "webview.log").find("DevTools listening"), std::string::npos);
  EXPECT_EQ(errors().find("DevTools listening"), std::string::npos) << errors();
}

}  // namespace

namespace {

// The display can end before the program (a virtual display stopped first, an X server that crashed):
// the browser goes with it, and the program still ends as when its window closes, not at once from
// inside the X library.
TEST(DisplayTest, ProgramEndsInGoodOrderWhenItsDisplayGoes) {
  XDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  vv_test::ProgramHome home;
  auto output = home.path / "display.out";
  Program program(home.path, {}, output,
                  {"DISPLAY=" + display.name(), "VORTAVIEWER_WEBVIEW_ARGS=--remote-debugging-port=0"});
  CdpSocket cdp;
  std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output.string() + ".err");
  ASSERT_TRUE(vv_test::wait_for_bridge(cdp, session));
  display.end();
  EXPECT_EQ(program.wait_exit(vv_test::kPatience), 0) << read_file(output.string() + ".err");
  // Its own end ran: what the browser left in the profile is cleared.
  EXPECT_FALSE(fs::is_symlink(home.local() / "webview" / "SingletonLock"));
}

// A book link to a server on this machine (as to one on the home network): the page reads its manifest
// without the browser asking the reader first (the headless browser would refuse it outright).
TEST(BookLinkTest, PageReadsFromALoopbackServerWithoutAPrompt) {
  vv_test::ProgramHome home;
  vv_test::LoopbackServer server([](const vv_test::HttpRequest& request, vv_test::Connection& c) {
    if (request.method == "OPTIONS")
      return (void)c.respond(204, "", {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"},
                                       {"Access-Control-Allow-Private-Network", "true"}});
    c.respond(200, R"({"metadata":{"title":"home server"}})",
              {{"Content-Type", "application/webpub+json"}, {"Access-Control-Allow-Origin", "*"}});
  });
  auto output = home.path / "link.out";
  Program program(home.path, {}, output);
  CdpSocket cdp;
  std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output.string() + ".err");
  ASSERT_TRUE(vv_test::wait_for_bridge(cdp, session));
  auto title = cdp.evaluate(session, "fetch(" + Json(server.url("/book/manifest.json")).dump() +
                                         ").then((r) => r.json()).then((m) => m.metadata.title, (e) => String(e))");
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(*title, "home server");
  EXPECT_GE(server.requests_served(), 1);
}

}  // namespace
