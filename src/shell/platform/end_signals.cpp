/*
 * Turns end signals into ordinary calls on a watcher thread. The handler writes the signal number
 * as one byte to a process-wide pipe; the watcher blocks reading it and calls on_signal_. The
 * destructor sends byte 0, which is no signal's number, to stop the watcher.
 */
#include "shell/platform/end_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace app::shell::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a pipe; the watcher reads it. One process, one pair.
int g_pipe[2] = {-1, -1};

void on_end_signal(int signal) {
  // The handler can interrupt code that is about to read errno, so write must not leave its own
  // value there.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] auto ignored = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  // While one object holds the pipe, a second starts no watcher, and its destructor then does
  // nothing.
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  watcher_ = std::thread([this] {
    unsigned char number = 0;
    for (;;) {
      ssize_t n = ::read(g_pipe[0], &number, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || number == 0) return;  // 0: this object is going
      on_signal_(number);
    }
  });
  struct sigaction action{};
  action.sa_handler = on_end_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

EndSignals::~EndSignals() {
  if (!watcher_.joinable()) return;
  // Default handling comes back before the pipe closes, so later signals no longer go to the
  // handler.
  for (int signal : kSignals) ::signal(signal, SIG_DFL);
  const unsigned char stop = 0;
  [[maybe_unused]] auto ignored = ::write(g_pipe[1], &stop, 1);
  watcher_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace app::shell::platform
