#include "shell/webview/browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <string_view>

extern char** environ;

namespace app::shell::webview {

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
      // A swipe or a touchpad's two-finger stroke would step back through the window's history.
      "--overscroll-history-navigation=0",
      "--disable-features=OverscrollHistoryNavigation,TouchpadOverscrollHistoryNavigation",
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

std::vector<std::string> browser_environment(const std::filesystem::path& temp) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("LANGUAGE=") || (!temp.empty() && text.starts_with("TMPDIR="))) continue;
    out.emplace_back(text);
  }
  // LANGUAGE comes before LC_ALL and LANG for messages, so the rest of the locale stays the user's.
  out.emplace_back("LANGUAGE=ko");
  if (!temp.empty()) out.emplace_back("TMPDIR=" + temp.string());
  return out;
}

namespace {

// Copies the browser's output into `file` until every process holding the pipe has ended. A file that
// reaches `limit` is moved aside (one older file is kept), so a long run cannot fill the disk.
void copy_output(int fd, std::filesystem::path file, std::uintmax_t limit) {
  if (limit == 0) limit = 1;
  const std::filesystem::path older = file.string() + ".1";
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) std::filesystem::rename(file, older, ec);  // the last run's
  std::FILE* out = std::fopen(file.c_str(), "we");
  std::uintmax_t size = 0;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::size_t offset = 0; offset < std::size_t(n);) {
      if (size >= limit) {
        if (out) std::fclose(out);
        std::filesystem::rename(file, older, ec);
        out = std::fopen(file.c_str(), "we");
        size = 0;
      }
      const std::size_t take = std::min<std::size_t>(std::size_t(n) - offset, std::size_t(limit - size));
      if (out) std::fwrite(buffer + offset, 1, take, out);
      offset += take;
      size += take;
    }
    if (out) std::fflush(out);
  }
  if (out) std::fclose(out);
  ::close(fd);
}

}  // namespace

std::expected<BrowserProcess, std::string> launch_browser(const std::vector<std::string>& args,
                                                          const std::vector<std::string>& environment,
                                                          const std::filesystem::path& output,
                                                          std::uintmax_t output_limit) {
  int commands[2], messages[2], lines[2] = {-1, -1};
  if (::pipe2(commands, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return std::unexpected(std::string(std::strerror(errno)));
  }
  if (!output.empty() && ::pipe2(lines, O_CLOEXEC) != 0) lines[0] = lines[1] = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, messages[1], 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (lines[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, lines[1], 1);
    posix_spawn_file_actions_adddup2(&actions, lines[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(commands[0]);
  ::close(messages[1]);
  if (lines[1] >= 0) ::close(lines[1]);
  if (rc != 0) {
    ::close(commands[1]);
    ::close(messages[0]);
    if (lines[0] >= 0) ::close(lines[0]);
    return std::unexpected(args[0] + ": " + std::strerror(rc));
  }
  // Ends by itself once the browser and its helpers have closed their ends.
  if (lines[0] >= 0) std::thread(copy_output, lines[0], output, output_limit).detach();
  return BrowserProcess{pid, commands[1], messages[0]};
}

namespace {

// True once `pid` has ended (and is reaped), or is not ours to wait for.
bool ended(pid_t pid) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return r != 0;
}

bool wait_ended(pid_t pid, std::chrono::milliseconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit;;) {
    if (ended(pid)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool end_browser(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return true;
  if (wait_ended(pid, grace)) return true;
  ::kill(pid, SIGTERM);
  if (wait_ended(pid, std::chrono::seconds(5))) return false;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

void remove_instance_links(const std::filesystem::path& profile) {
  for (const char* name : {"SingletonLock", "SingletonSocket", "SingletonCookie"}) {
    std::error_code ec;
    const auto link = profile / name;
    if (std::filesystem::is_symlink(link, ec)) std::filesystem::remove(link, ec);
  }
}

}  // namespace app::shell::webview
