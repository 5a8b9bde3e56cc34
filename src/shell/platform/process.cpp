/*
 * Starts programs with posix_spawnp, passing on this process's environment. run_and_capture ties
 * the child's standard output to a pipe, reads it to the end and then collects the exit status;
 * spawn_detached returns at once and leaves the wait to a detached thread. Both need at least the
 * program name in argv and return a start failure as text.
 */
#include "shell/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "text/os_error.hpp"

extern char** environ;

namespace app::shell::platform {
namespace {

// The pointers borrow from argv, which must outlive the result; the closing null marks the end of
// the list for posix_spawnp.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::expected<ProcessResult, std::string> run_and_capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(pubcore::text::os_error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps it while both
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  auto args = c_args(argv);
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawnp returns its error number, so rc is used here and not errno.
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(argv[0] + ": " + pubcore::text::os_error_text(rc));
  }
  ProcessResult result;
  char buffer[4096];
  // The read ends when no write end is open any more, which is why the parent closed its own copy
  // first.
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap, output is still read but dropped; otherwise the child would block on a full
    // pipe and never exit.
    if (result.out.size() < (1u << 20)) result.out.append(buffer, std::size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code_of(status);
  return result;
}

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  auto args = c_args(argv);
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(argv[0] + ": " + pubcore::text::os_error_text(rc));
  // Without a wait, the ended child would stay a zombie for as long as this process runs.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace app::shell::platform
