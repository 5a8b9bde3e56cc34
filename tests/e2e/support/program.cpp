/*
 * Starts the program in a throwaway home with a filtered environment, finds its browser through
 * the port file under that home, and drives the page over a DevTools socket. A test makes a
 * ProgramHome first and then a Program, so that the process has ended before its folders are
 * removed. attach then gives the session id that the page helpers take. invoke works only after
 * open_command_road, whose script installs the window globals it calls and reads. Waiting is
 * polling with short sleeps against a steady-clock deadline.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vv_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Runs before the page's scripts in its top-level frame.
constexpr const char* kCommandRoad = R"JS((() => {
  if (window !== window.top) return;
  const call = window.__vvInvoke;
  const define = Object.defineProperty;
  const answers = {};
  const events = [];
  const testBlobs = (window.__testBlobs = {});
  let key = null;
  window.__answers = answers;
  window.__events = events;
  Object.defineProperty = function (target, name, descriptor) {
    if (target === window && name === '__vvBridge' && descriptor && descriptor.value) {
      const inner = descriptor.value;
      descriptor = { ...descriptor, value: Object.freeze({
        key: (k) => { if (key === null) key = k; inner.key(k); },
        resolve: (k, id, value) => { answers[id] = { ok: true, value }; inner.resolve(k, id, value); },
        resolveBytes: (k, id, b64) => { answers[id] = { ok: true, bytes: b64 }; inner.resolveBytes(k, id, b64); },
        reject: (k, id, value) => { answers[id] = { ok: false, value }; inner.reject(k, id, value); },
        emit: (k, event, payload) => { events.push({ event, payload }); inner.emit(k, event, payload); },
        blob: (k, id) => (id in testBlobs ? testBlobs[id] : inner.blob(k, id)),
      }) };
      Object.defineProperty = define;
    }
    return define.call(this, target, name, descriptor);
  };
  window.__testKeyed = () => key !== null;
  window.__testInvoke = (message) => call(JSON.stringify({ key, ...message }));
})();)JS";

}  // namespace

// A file that cannot be opened reads as an empty string, so the polling callers treat a file that
// does not exist yet like one still empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_for_text(const fs::path& path, const std::string& text, int times, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string content = read_file(path);
    int found = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa". It stops once `times` is reached.
    for (auto at = content.find(text); at != std::string::npos && found < times; at = content.find(text, at + 1)) ++found;
    if (found >= times) return true;
    // Checked after the read, so the file is looked at at least once even with a limit of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

void quiet_for(std::chrono::milliseconds time, const std::string& what) {
  if (what.empty()) throw std::logic_error("quiet_for: say what must not happen");
  std::this_thread::sleep_for(time);
}

Program::Program(const fs::path& home, const std::vector<std::string>& extra_args, const fs::path& output,
                 const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // No display: the browser runs headless and no dialog can wait for a person.
    for (const char* name :
         {"HOME=", "XDG_", "VORTAVIEWER_", "PAGE_ORIGINS=", "TRACK_SERVER=", "DISPLAY=", "WAYLAND_DISPLAY="})
      if (entry.starts_with(name)) entry.clear();
    // A matching entry was emptied above. "XDG_" and "VORTAVIEWER_" drop whole families of
    // variables, while a name with its '=' drops just that one.
    if (!entry.empty()) env_text.push_back(entry);
  }
  // ProgramHome::local() looks below "data", so XDG_DATA_HOME has to agree with it. Port 0 lets
  // the browser choose a free port, which devtools_address reads back from the port file.
  for (std::string entry : {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                            "XDG_RUNTIME_DIR=" + (home / "run").string(),
                            std::string("VORTAVIEWER_WEBVIEW_ARGS=--headless=new --remote-debugging-port=0"),
                            std::string("PAGE_ORIGINS=")})
    env_text.push_back(entry);
  // An entry of `extra_env` replaces the one above of the same name.
  for (const auto& entry : extra_env) {
    // The name keeps its '=': "DISPLAY=:5" gives "DISPLAY=", which replaces that variable and
    // leaves a longer name such as "DISPLAY_X=" alone.
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env_text, [&](const std::string& e) { return e.starts_with(name); });
    env_text.push_back(entry);
  }
  // These pointers lead into the strings of env_text, which must not change or go away before the
  // spawn. The null pointer marks the end of the list.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // VV_E2E_PROGRAM may put a wrapper (a debugger) in front of the program.
  const char* wrapper = std::getenv("VV_E2E_PROGRAM");
  // An empty VV_E2E_PROGRAM counts as unset. A wrapper takes the program's place as args[0] and
  // gets the same extra arguments; posix_spawn does not search PATH, so it must be given as a
  // path.
  std::vector<std::string> args_text = {wrapper && *wrapper ? wrapper : VV_PROGRAM};
  args_text.insert(args_text.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> args;
  for (auto& a : args_text) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncating means that text left by an earlier start with the same `output` cannot satisfy a
  // wait_for_text on this one.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A group of its own: a signal to it must not reach the test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for a new group whose id is the child's own pid, which is what lets
  // send_group_signal address it as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

// Does nothing once wait_exit has collected the process, because that sets pid_ back to -1.
Program::~Program() {
  if (pid_ <= 0) return;
  // Asked as a person's session would, so that the program also ends its browser; killed only if it
  // does not end, so that no test leaves a program running.
  ::kill(pid_, SIGTERM);
  if (wait_exit(kPatience)) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

// The check matters: kill with a pid of -1 would signal every process the test is permitted to
// signal.
void Program::send_signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// A negative pid addresses the group, so descendants that have not left it get the signal too.
void Program::send_group_signal(int signal) {
  if (pid_ > 0) ::kill(-pid_, signal);
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process is reaped here and the system may give its pid to another one, so it must not
      // be signalled again.
      pid_ = -1;
      // An end by a signal has no exit code and is given as -1, which differs from the empty
      // result for a process still running.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

ProgramHome::ProgramHome() {
  static std::atomic<int> next{0};
  // The pid keeps test processes running side by side apart, and the counter keeps homes within
  // one process apart: the first home of process 812 is "vv-e2e-812-0".
  path = fs::temp_directory_path() / ("vv-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
  // Pids are used again, so a folder of the same name may be left from a run that was cut short.
  fs::remove_all(path);
  fs::create_directories(path / "run");
}

ProgramHome::~ProgramHome() {
  std::error_code ignored;
  // With the error_code a failed removal is passed over; an exception leaving a destructor would
  // end the whole test run.
  fs::remove_all(path, ignored);
}

// The file holds the port on its first line and the browser's path, "/devtools/browser/" and a 36-character
// id, on the second; an empty or half-written one is read again.
std::optional<std::pair<int, std::string>> devtools_address(const fs::path& port_file,
                                                            std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::string text = read_file(port_file);
    auto newline = text.find('\n');
    // The first character that is not a digit must be the newline itself: for "41873\n" both
    // positions are 5. An empty first line is refused, since std::stoi would throw on it.
    if (newline != std::string::npos && newline > 0 && text.find_first_not_of("0123456789") == newline) {
      std::string path = text.substr(newline + 1);
      if (auto end = path.find('\n'); end != std::string::npos) path.resize(end);
      // The prefix has 18 characters, so a path shorter than 54 is still being written.
      if (path.starts_with("/devtools/browser/") && path.size() >= std::strlen("/devtools/browser/") + 36)
        return std::pair{std::stoi(text.substr(0, newline)), path};
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

std::string attach(CdpSocket& cdp, const ProgramHome& home, const std::string& url_prefix) {
  // A browser under the sanitizers or on a loaded machine takes its time to start.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  auto address = devtools_address(home.local() / "webview" / "DevToolsActivePort", deadline);
  if (!address) return "";
  const auto& [port, path] = *address;
  if (auto connected = cdp.connect(port, path); !connected) return "";
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked anew each round, because the page may not exist or show its address yet. A failed call
    // gives up at once.
    auto targets = cdp.call("Target.getTargets");
    if (!targets) return "";
    for (const auto& info : (*targets)["targetInfos"]) {
      if (info.value("type", "") == "page" && info.value("url", "").starts_with(url_prefix)) {
        // With flatten, the page's messages share this socket and are told apart by the session
        // id.
        auto attached = cdp.call("Target.attachToTarget", {{"targetId", info["targetId"]}, {"flatten", true}});
        return attached ? (*attached).value("sessionId", "") : "";
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

bool wait_for_bridge(CdpSocket& cdp, const std::string& session) {
  // The page has its key once the answer to its first command (the library listing) has come back.
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    auto ready = cdp.evaluate(session, "document.readyState === 'complete' && typeof window.__vvBridge === 'object' && "
                                       "!!document.querySelector('#library:not([hidden])')");
    // A failed evaluation just counts as not ready, and the next round tries again.
    if (ready && *ready == true) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

bool open_command_road(CdpSocket& cdp, const std::string& session) {
  if (!cdp.call("Page.enable", Json::object(), session)) return false;
  // Must come before the reload: the script runs only in documents created after it is registered.
  // It catches the page's definition of __vvBridge and swaps in members that record and then
  // forward.
  if (!cdp.call("Page.addScriptToEvaluateOnNewDocument", {{"source", kCommandRoad}}, session)) return false;
  if (!cdp.call("Page.reload", Json::object(), session)) return false;
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    // The old document has no __testKeyed, so it cannot be mistaken for the reloaded one.
    auto ready = cdp.evaluate(session, "document.readyState === 'complete' && !!window.__testKeyed && __testKeyed()");
    if (ready && *ready == true) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

Json settle(CdpSocket& cdp, const std::string& session, const std::string& expression, const Json& expected,
           std::chrono::milliseconds limit) {
  Json last;
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    auto value = cdp.evaluate(session, expression);
    // An error becomes the value, so a caller that compares the result shows it in its failure
    // message.
    last = value ? *value : Json(value.error());
    if (last == expected) break;
    std::this_thread::sleep_for(100ms);
  }
  return last;
}

Json invoke(CdpSocket& cdp, const std::string& session, const std::string& command, const Json& args,
            const BlobArgument& blob) {
  // The page's own answers land in the same table by id, so test ids start high, at 900001, and
  // are not repeated.
  static std::atomic<int> next{900000};
  int id = ++next;
  Json message = {{"id", id}, {"cmd", command}, {"args", args}};
  std::string held;
  if (!blob.name.empty()) {
    message["blob"] = blob.name;
    message["size"] = blob.size;
    held = "window.__testBlobs[" + std::to_string(id) + "] = (" + blob.expression + "), ";
  }
  // The comma expression stores the Blob before the call that names it, and ends in true so that
  // the evaluation gives a plain value.
  if (!cdp.evaluate(session, held + "window.__testInvoke(" + message.dump() + "), true")) return nullptr;
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    // A missing answer is undefined in the page and becomes null here. A refused command is an
    // answer too, with ok false.
    auto answer = cdp.evaluate(session, "window.__answers[" + std::to_string(id) + "] || null");
    if (answer && !answer->is_null()) return *answer;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

}  // namespace vv_test
