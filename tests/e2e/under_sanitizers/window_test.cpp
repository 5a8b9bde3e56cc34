// The program's window as a person meets it: the page gets exactly the size asked for (800 by 600, or what
// --size says) with nothing of the browser's own in the way, the browser speaks Korean, a page zoom kept by
// an earlier run is forgotten, and the browser's zoom, reload and history keys do nothing, in the page and
// in a book frame (those need a display: a private Xvfb, keys typed with xdotool); asked to end by a
// signal, the program takes its browser with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/cdp_socket.hpp"
#include "support/program.hpp"
#include "support/x_display.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using vv_test::CdpSocket;
using vv_test::Program;
using vv_test::read_file;
using vv_test::settle;

// Closes the browser's window the way a person does and expects the program to end with 0.
void close_window(CdpSocket& cdp, Program& program) {
  cdp.call("Browser.close");
  EXPECT_EQ(program.wait_exit(vv_test::kPatience), 0);
}

TEST(WindowTest, PageGetsTheAskedSizeInKoreanAndNoKeptZoom) {
  vv_test::ProgramHome home;
  // What an earlier run left in the profile: the page zoomed in, English as its language.
  auto prefs = home.local() / "webview" / "Default" / "Preferences";
  fs::create_directories(prefs.parent_path());
  std::ofstream(prefs) << R"({"intl":{"selected_languages":"en-US,en","accept_languages":"en-US,en"},)"
                          R"("partition":{"per_host_zoom_levels":{"x":{"app.localhost":{"zoom_level":1.2}}}}})";

  struct Case {
    std::vector<std::string> args;
    int width, height;
  };
  for (const Case& c : {Case{{}, 800, 600}, Case{{"--size=1e3x600"}, 1000, 600}}) {
    std::string label = c.args.empty() ? "default" : c.args[0];
    auto output = home.path / "size.out";
    fs::remove(home.local() / "webview" / "DevToolsActivePort");  // the previous run's
    Program program(home.path, c.args, output);
    CdpSocket cdp;
    std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
    ASSERT_FALSE(session.empty()) << label << read_file(output.string() + ".err");
    // The last member: the first document of the window already cancels the browser's zoom gesture.
    Json expected = {c.width, c.height, 1, "ko-KR", true};
    EXPECT_EQ(settle(cdp, session,
                     "[innerWidth, innerHeight, devicePixelRatio, navigator.language, (() => { const e = new "
                     "WheelEvent('wheel', { ctrlKey: true, cancelable: true }); dispatchEvent(e); "
                     "return e.defaultPrevented; })()]",
                     expected),
              expected)
        << label << "\n"
        << read_file(output.string() + ".err");
    close_window(cdp, program);
  }
}

TEST(WindowTest, BrowserZoomReloadAndHistoryKeysDoNothing) {
  vv_test::XDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  vv_test::ProgramHome home;
  auto output = home.path / "keys.out";
  Program program(home.path, {}, output,
                  {"DISPLAY=" + display.name(), "VORTAVIEWER_WEBVIEW_ARGS=--remote-debugging-port=0"});
  CdpSocket cdp;
  std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output.string() + ".err");
  ASSERT_EQ(settle(cdp, session, "!!document.querySelector('#library:not([hidden]) .lib-card')", true), true);
  std::string window = display.xdotool("search --sync --onlyvisible --class vortaviewer");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty());
  display.xdotool("windowfocus --sync " + window + " mousemove --window " + window + " 400 300");

  // Each press must reach the document (so it was really typed there) and leave the window as it was:
  // no zoom (the pixel ratio and width stay), no reload (the mark stays), no step back (the address stays).
  const std::vector<std::string> presses = {"key ctrl+equal",   "key ctrl+minus", "key ctrl+0",
                                            "keydown ctrl click 4 click 4 keyup ctrl",
                                            "key F5",           "key ctrl+r",     "key ctrl+shift+r",
                                            "key alt+Left"};
  auto check = [&](const std::string& where, const std::string& target) {
    ASSERT_TRUE(cdp.evaluate(session, "window.__kept = true; window.__seen = 0;"
                                      "for (const type of ['keydown', 'wheel']) " +
                                          target + ".addEventListener(type, () => window.__seen++, true); true"));
    for (const auto& press : presses) {
      auto seen = cdp.evaluate(session, "window.__seen");
      display.xdotool(press);
      // Once the press has reached the document, give the browser a moment for what it would do with it.
      settle(cdp, session, "window.__seen > " + seen.value_or(Json(0)).dump(), true);
      vv_test::quiet_for(300ms, "the browser zooming, reloading or going back on " + press);
      Json expected = {1, 800, true, "http://app.localhost/index.html", true};
      EXPECT_EQ(cdp.evaluate(session, "[devicePixelRatio, innerWidth, window.__kept === true, location.href, "
                                      "window.__seen > " + seen.value_or(Json(0)).dump() + "]")
                    .value_or(Json("page gone")),
                expected)
          << where << ": " << press;
    }
  };
  check("page", "window");

  // The same inside a book: open the sample book and put the focus into its frame.
  ASSERT_TRUE(cdp.evaluate(session, "document.querySelector('.lib-card .lib-open').click(), true"));
  ASSERT_EQ(settle(cdp, session, "document.getElementById('status').textContent", "완료"), "완료");
  ASSERT_TRUE(cdp.evaluate(session, "window.__book = [...document.querySelectorAll('iframe')]"
                                    ".find((f) => f.offsetWidth > 0).contentWindow; __book.focus(); true"));
  check("book frame", "window.__book");
  close_window(cdp, program);
}

// The processes whose command line names `needle` (the browser and its helpers name their profile).
std::vector<int> processes_naming(const std::string& needle) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    std::ranges::replace(cmdline, '\0', ' ');
    if (cmdline.find(needle) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(WindowTest, EndingSignalsCloseTheBrowserWithTheProgram) {
  for (int signal : {SIGTERM, SIGINT}) {
    vv_test::ProgramHome home;
    auto output = home.path / "signal.out";
    Program program(home.path, {}, output);
    CdpSocket cdp;
    ASSERT_FALSE(vv_test::attach(cdp, home, "http://app.localhost/").empty()) << read_file(output.string() + ".err");
    const std::string profile = "--user-data-dir=" + (home.local() / "webview").string();
    ASSERT_FALSE(processes_naming(profile).empty());
    program.send_signal(signal);
    EXPECT_EQ(program.wait_exit(vv_test::kPatience), 128 + signal) << strsignal(signal);
    // Nothing of the browser outlives the program (it would hold the profile against the next start).
    EXPECT_EQ(processes_naming(profile), std::vector<int>()) << strsignal(signal);
    EXPECT_NE(read_file(home.log()).find("ending on signal " + std::to_string(signal)), std::string::npos);
  }
}

}  // namespace
