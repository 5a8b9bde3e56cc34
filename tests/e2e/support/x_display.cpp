/*
 * Runs a virtual X server, and a window manager if asked, as child processes, and runs shell
 * commands against that display. The constructor learns the display number through a pipe and
 * builds the name that run puts in front of each command. The name stays empty if the display did
 * not start, so callers check it first.
 */
#include "support/x_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/patience.hpp"

extern char** environ;

namespace vv_test {
namespace {

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extra_env, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 3 is the one Xvfb is told to write its display number to.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("DISPLAY=")) env_text.emplace_back(*e);
  std::vector<char*> env, argv;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // After a failure the pid is unspecified; -1 tells the callers and stop that there is no
  // process.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits without a limit until the process has ended, which also reaps it.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

XDisplay::XDisplay(bool window_manager) {
  if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  // No key repeat: on a loaded machine the release of a typed key can come late enough for the server to
  // repeat the key, and the page would see presses nobody made.
  pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-r"}, {}, fds[1]);
  ::close(fds[1]);
  // Reading ends at the newline after the number, or at end of file if Xvfb dies first. End of
  // file can come only because this process closed its own write end above.
  std::string number;
  char c;
  while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  // Without openbox the display stays usable and wm_pid_ stays -1.
  if (!window_manager || std::system("command -v openbox >/dev/null") != 0) return;
  wm_pid_ = spawn({"openbox"}, {"DISPLAY=" + name_}, -1);
  // Ready once it has taken the screen (it names itself on the root window).
  for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
       wm_pid_ > 0 && std::chrono::steady_clock::now() < deadline;) {
    if (run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

XDisplay::~XDisplay() { end(); }

// The window manager goes before the server it is connected to. Setting both pids to -1 makes a
// second call, such as the destructor's, do nothing.
void XDisplay::end() {
  stop(wm_pid_);
  stop(pid_);
  wm_pid_ = pid_ = -1;
}

std::string XDisplay::run(const std::string& command) const {
  std::string out;
  // The shell applies the assignment to the first simple command only, not to later parts of a
  // pipeline.
  if (FILE* pipe = ::popen(("DISPLAY=" + name_ + " " + command).c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

std::string XDisplay::xdotool(const std::string& args) const { return run("xdotool " + args + " 2>/dev/null"); }

}  // namespace vv_test
