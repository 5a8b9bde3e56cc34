#include "shell/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <string_view>

extern char** environ;

namespace app::shell {

std::optional<std::filesystem::path> find_browser() {
  std::vector<std::filesystem::path> candidates = {"/usr/lib/chromium/chromium",
                                                    "/usr/lib/chromium-browser/chromium-browser", "/usr/bin/chromium",
                                                    "/usr/bin/chromium-browser"};
  // A named browser is the only one tried.
  if (const char* env = std::getenv("VORTAVIEWER_CHROMIUM"); env && *env) candidates = {env};
  for (const auto& path : candidates)
    if (::access(path.c_str(), X_OK) == 0) return path;
  return std::nullopt;
}

std::vector<std::string> browser_args(const std::filesystem::path& binary, const std::filesystem::path& profile,
                                      const std::string& window_class, const std::vector<std::string>& extra,
                                      bool as_root) {
  std::vector<std::string> args = {
      binary.string(),
      // An app window has no tabs or address bar; the real page is navigated to once interception is on.
      "--app=data:text/html,<title>vortaviewer</title>",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      // Nothing of a browser's own: no extensions to load, and no system keyring to ask (the page keeps
      // nothing secret in the browser; asking could put the keyring's unlock prompt in front of a reader).
      "--disable-extensions",
      "--password-store=basic",
      "--class=" + window_class,
      "--window-size=800,600",
      // Nothing under *.localhost may leave the browser, even if interception missed it.
      "--host-resolver-rules=MAP *.localhost ~NOTFOUND",
      // The browser greets the switch above (and --no-sandbox) with a warning bar across the top of the
      // window at every start. This switch, meant for a browser driven by another program, leaves the
      // start-up bars out.
      "--test-type",
  };
  if (as_root) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> extra_browser_args() {
  std::vector<std::string> out;
  const char* env = std::getenv("VORTAVIEWER_WEBVIEW_ARGS");
  if (!env) return out;
  std::istringstream in(env);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::vector<std::string> browser_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with("LANGUAGE=")) out.emplace_back(*entry);
  // LANGUAGE comes before LC_ALL and LANG for messages, so the rest of the locale stays the user's.
  out.emplace_back("LANGUAGE=ko");
  return out;
}

std::expected<BrowserProcess, std::string> launch_browser(const std::vector<std::string>& args,
                                                          const std::vector<std::string>& environment) {
  int commands[2], messages[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return std::unexpected(std::string(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, messages[1], 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(commands[0]);
  ::close(messages[1]);
  if (rc != 0) {
    ::close(commands[1]);
    ::close(messages[0]);
    return std::unexpected(args[0] + ": " + std::strerror(rc));
  }
  return BrowserProcess{pid, commands[1], messages[0]};
}

void kill_browser(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  auto ended = [pid] {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return r != 0;  // ended and reaped, or not ours to wait for
  };
  ::kill(pid, SIGTERM);
  for (auto until = std::chrono::steady_clock::now() + grace; std::chrono::steady_clock::now() < until;) {
    if (ended()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace app::shell
