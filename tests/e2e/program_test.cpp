// The whole program: its page loads under the content policy, a book opened with open_epub is served from
// http://epub.localhost/ with its key, refusals reach the page's promise, book frames and child frames
// reach no command, foreign navigations are refused, and a second start hands its link over and ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/cdp_socket.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Records every answer and event the shell delivers to the page's bridge, so calls made by the test
// through the binding can be read back.
constexpr const char* kRecorder = R"JS((() => {
  const define = Object.defineProperty;
  window.__answers = {};
  window.__events = [];
  Object.defineProperty = function (target, name, descriptor) {
    if (target === window && name === '__vvBridge' && descriptor && descriptor.value) {
      const inner = descriptor.value;
      descriptor = { ...descriptor, value: Object.freeze({
        resolve: (id, value) => { window.__answers[id] = { ok: true, value }; inner.resolve(id, value); },
        resolveBytes: (id, b64) => { window.__answers[id] = { ok: true, bytes: b64 }; inner.resolveBytes(id, b64); },
        reject: (id, value) => { window.__answers[id] = { ok: false, value }; inner.reject(id, value); },
        emit: (event, payload) => { window.__events.push({ event, payload }); inner.emit(event, payload); },
      }) };
      Object.defineProperty = define;
    }
    return define.call(this, target, name, descriptor);
  };
})();)JS";

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Program {
 public:
  Program(const fs::path& home, const std::vector<std::string>& extra_args, const fs::path& output,
          const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      // No display: the browser runs headless and no dialog can wait for a person.
      for (const char* name :
           {"HOME=", "XDG_", "VORTAVIEWER_", "PAGE_ORIGINS=", "TRACK_SERVER=", "DISPLAY=", "WAYLAND_DISPLAY="})
        if (entry.starts_with(name)) entry.clear();
      if (!entry.empty()) env_text.push_back(entry);
    }
    for (std::string entry : {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                              "XDG_CONFIG_HOME=" + (home / "config").string(),
                              "XDG_RUNTIME_DIR=" + (home / "run").string(),
                              std::string("VORTAVIEWER_WEBVIEW_ARGS=--headless=new --remote-debugging-port=0"),
                              std::string("PAGE_ORIGINS=")})
      env_text.push_back(entry);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // VV_E2E_PROGRAM may put a wrapper (a debugger) in front of the program.
    const char* wrapper = std::getenv("VV_E2E_PROGRAM");
    std::vector<std::string> args_text = {wrapper && *wrapper ? wrapper : VV_PROGRAM};
    args_text.insert(args_text.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> args;
    for (auto& a : args_text) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait_exit(5s);
    }
  }
  // The exit code, or nothing when it has not ended in time.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("vv-e2e-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "run");
  }
  void TearDown() override { fs::remove_all(home); }

  fs::path local() const { return home / "data" / "com.vorta.vortaviewer"; }

  // Waits for the browser's DevToolsActivePort and attaches to the page showing `url_prefix`.
  std::string attach(vv_test::CdpSocket& cdp, const std::string& url_prefix) {
    auto port_file = local() / "webview" / "DevToolsActivePort";
    for (int i = 0; i < 200 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(100ms);
    std::string text = read_file(port_file);
    auto newline = text.find('\n');
    if (newline == std::string::npos) return "";
    int port = std::stoi(text.substr(0, newline));
    std::string path = text.substr(newline + 1);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (auto connected = cdp.connect(port, path); !connected) {
      ADD_FAILURE() << connected.error();
      return "";
    }
    for (int i = 0; i < 200; ++i) {
      auto targets = cdp.call("Target.getTargets");
      if (!targets) return "";
      for (const auto& info : (*targets)["targetInfos"]) {
        if (info.value("type", "") == "page" && info.value("url", "").starts_with(url_prefix)) {
          auto attached = cdp.call("Target.attachToTarget", {{"targetId", info["targetId"]}, {"flatten", true}});
          return attached ? (*attached).value("sessionId", "") : "";
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }

  // Calls a command through the shell's binding with a test-owned id and waits for its recorded answer.
  Json invoke(vv_test::CdpSocket& cdp, const std::string& session, const std::string& command, const Json& args) {
    static int next = 900000;
    int id = ++next;
    Json message = {{"id", id}, {"cmd", command}, {"args", args}};
    auto sent = cdp.evaluate(session, "window.__vvInvoke(" + Json(message.dump()).dump() + "), true");
    EXPECT_TRUE(sent) << sent.error();
    for (int i = 0; i < 200; ++i) {
      auto answer = cdp.evaluate(session, "window.__answers[" + std::to_string(id) + "] || null");
      if (answer && !answer->is_null()) return *answer;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }

  fs::path home;
};

TEST_F(ProgramTest, RunsThePageServesBooksAndGuardsTheWindow) {
  auto output = home / "first.out";
  Program program(home, {}, output);
  vv_test::CdpSocket cdp;
  std::string session = attach(cdp, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output) << read_file(output.string() + ".err");

  // Reload with the recorder in place, so answers to the test's own calls can be read.
  ASSERT_TRUE(cdp.call("Page.enable", Json::object(), session));
  ASSERT_TRUE(cdp.call("Page.addScriptToEvaluateOnNewDocument", {{"source", kRecorder}}, session));
  ASSERT_TRUE(cdp.call("Page.reload", Json::object(), session));
  for (int i = 0; i < 100; ++i) {
    auto ready = cdp.evaluate(session, "document.readyState === 'complete' && typeof window.__vvBridge === 'object'");
    if (ready && *ready == true) break;
    std::this_thread::sleep_for(100ms);
  }

  // The page's own files come with the policy: an inline script is refused.
  auto policy = cdp.evaluate(session, "fetch('/index.html').then(r => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(policy) << policy.error();
  EXPECT_NE(policy->get<std::string>().find("script-src 'self' blob: 'sha256-"), std::string::npos) << *policy;
  auto violation = cdp.evaluate(session, R"JS(new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
      const s = document.createElement('script'); s.textContent = 'window.inlineRan = true'; document.head.append(s);
      setTimeout(() => resolve(window.inlineRan ? 'ran' : 'none'), 2000);
    }))JS");
  ASSERT_TRUE(violation) << violation.error();
  EXPECT_EQ(*violation, "script-src-elem");

  // A refusal text reaches the promise unchanged; unknown names are refused by name.
  auto refused = invoke(cdp, session, "open_epub", Json::object());
  EXPECT_EQ(refused, Json({{"ok", false},
                           {"value", "invalid args `path` for command `open_epub`: command open_epub missing required key path"}}));
  EXPECT_EQ(invoke(cdp, session, "Open_epub", Json::object())["value"], "Command Open_epub not found");
  EXPECT_EQ(invoke(cdp, session, "plugin:window|set_size", Json::object())["value"],
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(invoke(cdp, session, "plugin:app|version", Json::object())["value"], "1.8.5");

  // The window's theme reaches the page's media queries.
  EXPECT_EQ(invoke(cdp, session, "plugin:window|set_theme", {{"value", "dark"}})["ok"], true);
  EXPECT_EQ(cdp.evaluate(session, "matchMedia('(prefers-color-scheme: dark)').matches").value_or(false), true);
  EXPECT_EQ(invoke(cdp, session, "plugin:window|is_fullscreen", Json::object()), Json({{"ok", true}, {"value", false}}));

  // The asynchronous commands answer through the same road.
  auto library = invoke(cdp, session, "library_list", Json::object());
  ASSERT_EQ(library["ok"], true) << library;
  ASSERT_EQ(library["value"].size(), 1u) << library;
  EXPECT_EQ(library["value"][0]["file"], "vortaviewer-sample.epub");
  EXPECT_EQ(invoke(cdp, session, "upload_events", {{"batch", "{}"}})["value"], "TRACK_SERVER 미설정");
  EXPECT_EQ(invoke(cdp, session, "tts_list_voices", Json::object())["ok"], true);

  // The first run placed the sample book; open it and fetch its manifest with the book key.
  auto sample = local() / "books" / "vortaviewer-sample.epub";
  ASSERT_TRUE(fs::exists(sample));
  auto opened = invoke(cdp, session, "open_epub", {{"path", sample.string()}});
  ASSERT_EQ(opened["ok"], true) << opened;
  std::string base = opened["value"];
  EXPECT_TRUE(base.starts_with("http://epub.localhost/")) << base;
  auto manifest = cdp.evaluate(session, "fetch(" + Json(base + "manifest.json").dump() +
                                            ").then(async r => ({status: r.status, key: r.headers.get('x-book-key'), "
                                            "title: (await r.json()).metadata.title}))");
  ASSERT_TRUE(manifest) << manifest.error() << read_file(output) << read_file(output.string() + ".err");
  EXPECT_EQ((*manifest)["status"], 200);
  EXPECT_EQ((*manifest)["key"].get<std::string>().size(), 16u) << *manifest;
  EXPECT_EQ((*manifest)["title"], "vortaviewer 안내서");

  // Calls from a child frame or from book content reach nothing.
  auto child = cdp.evaluate(session, R"JS(new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.src = 'about:blank';
      frame.onload = () => {
        frame.contentWindow.__vvInvoke(JSON.stringify({ id: 800001, cmd: 'wipe_app_data', args: {} }));
        setTimeout(() => resolve(true), 500);
      };
      document.body.append(frame);
    }))JS");
  ASSERT_TRUE(child) << child.error();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(fs::exists(local() / "books")) << "a child frame must not wipe the data";

  // A second start hands its link over and ends with 0; the running page receives it once ready.
  EXPECT_EQ(invoke(cdp, session, "initial_deep_link", Json::object())["ok"], true);
  {
    Program second(home, {"vortaviewer://open?url=https%3A%2F%2Fbooks.example%2Fm.json"}, home / "second.out");
    EXPECT_EQ(second.wait_exit(20s), 0);
  }
  Json events;
  for (int i = 0; i < 100; ++i) {
    auto got = cdp.evaluate(session, "window.__events.filter(e => e.event === 'open-manifest')");
    if (got && got->is_array() && !got->empty()) {
      events = *got;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(events.is_array() && !events.empty()) << "no open-manifest event";
  EXPECT_EQ(events[0]["payload"], "https://books.example/m.json");
  EXPECT_EQ(read_file(home / "second.out"), "") << "a second start writes nothing";

  // A foreign origin is refused; the page stays.
  ASSERT_TRUE(cdp.evaluate(session, "location.href = 'https://foreign.example/', true"));
  std::this_thread::sleep_for(1500ms);
  auto where = cdp.evaluate(session, "location.origin");
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(*where, "http://app.localhost");
  EXPECT_NE(read_file(output).find("이동 거부(허용 목록 밖): https://foreign.example/"), std::string::npos);

  // Closing the window ends the program with 0.
  cdp.call("Browser.close");
  EXPECT_EQ(program.wait_exit(20s), 0) << read_file(output);
  auto log = read_file(local() / "logs" / "vortaviewer.log");
  EXPECT_NE(log.find("[INFO][app_lib] [customer_config] file="), std::string::npos) << log;
}

TEST_F(ProgramTest, MissingBrowserEndsStartUpWith101) {
  auto output = home / "missing.out";
  Program program(home, {}, output, {"VORTAVIEWER_CHROMIUM=/nonexistent/chromium"});
  EXPECT_EQ(program.wait_exit(30s), 101);
  EXPECT_NE(read_file(output.string() + ".err")
                .find("Failed to setup app: error encountered during setup hook: Chromium was not found"),
            std::string::npos)
      << read_file(output.string() + ".err");
}

}  // namespace
