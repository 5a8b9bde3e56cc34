/*
 * Lets one process per folder be the primary and passes the arguments and working directory of
 * later starts to it. acquire decides the role by a file lock: the winner binds a Unix socket, and
 * a loser sends its message there and waits for a one-byte acknowledgement. After winning, the
 * caller starts listen, whose thread runs serve: it polls the listener and the open connections,
 * gathers each length-prefixed message piece by piece and passes it to on_message_. stop ends that
 * thread and gives up the socket and the lock.
 */
#include "shell/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/log.hpp"
#include "lib/base/unique_fd.hpp"
#include "text/os_error.hpp"

namespace app::shell::platform {
namespace {

// Call this right after the failing call, before another one can change errno.
std::string errno_text() { return pubcore::text::os_error_text(errno); }

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array keeps the final zero from the initialiser; a longer path
  // is cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Reads exactly `size` bytes within the deadline.
bool read_exact(int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    // The time left is worked out anew for each piece, so a peer sending byte by byte cannot
    // stretch the total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return false;
    ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before sending everything.
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

std::string encode_hand_over(const HandOver& message) {
  nlohmann::json body = {{"args", message.args}, {"cwd", message.cwd}};
  // Arguments and paths may hold bytes that are not UTF-8; the replace handler substitutes them
  // where dump would otherwise throw.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string framed(4, '\0');
  // The length goes lowest byte first: 300 bytes of text give 44, 1, 0, 0, as 44 + 1 * 256 = 300.
  // read_available reads it back in the same order.
  for (int i = 0; i < 4; ++i) framed[std::size_t(i)] = char((text.size() >> (8 * i)) & 0xff);
  return framed + text;
}

std::optional<HandOver> decode_hand_over(std::string_view json_text) {
  // Parsing with exceptions off gives a discarded value for bad JSON, so malformed input ends in
  // nullopt and does not throw on the serving thread.
  auto body = nlohmann::json::parse(json_text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  auto args = body.find("args");
  auto cwd = body.find("cwd");
  if (args == body.end() || !args->is_array() || cwd == body.end() || !cwd->is_string()) return std::nullopt;
  HandOver message;
  for (const auto& a : *args) {
    // One argument that is not a string rejects the whole message, so no shortened argument list
    // gets through.
    if (!a.is_string()) return std::nullopt;
    message.args.push_back(a.get<std::string>());
  }
  message.cwd = cwd->get<std::string>();
  return message;
}

SingleInstance::~SingleInstance() { stop(); }

std::expected<SingleInstance::Role, std::string> SingleInstance::acquire(const HandOver& message) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  // Only the user may reach the socket; refuse a folder someone else owns.
  struct stat info{};
  // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
  // test below.
  if (::lstat(folder_.c_str(), &info) != 0) return std::unexpected(folder_.string() + ": " + errno_text());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return std::unexpected(folder_.string() + ": not a folder of this user");
  ::chmod(folder_.c_str(), 0700);

  // The lock belongs to the open descriptor, so the kernel releases it even after a crash; the
  // lock file itself can stay. lock_fd_ must stay open for as long as this process is the primary.
  lock_fd_ = ::open((folder_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return std::unexpected("instance lock: " + errno_text());
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    // Just the lock holder gets here, so a socket file already present is left over from an
    // earlier run, and bind would fail while it exists.
    auto path = folder_ / "instance.sock";
    ::unlink(path.c_str());
    // Non-blocking, because serve accepts until nothing is waiting and must then return to its
    // poll.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto address = socket_address(path);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 64) != 0)
      return std::unexpected("instance socket: " + errno_text());
    ::chmod(path.c_str(), 0600);
    return Role::Primary;
  }
  ::close(lock_fd_);
  // Marks the descriptor as closed, so stop does not close it a second time.
  lock_fd_ = -1;
  // The running instance may still be setting up its socket.
  std::string last_error;
  // The pauses add up to 5 seconds (50 times 100 ms); time spent inside send comes on top.
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto sent = send(message);
    if (sent) return Role::Secondary;
    last_error = sent.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("hand-over to the running instance failed: " + last_error);
}

std::expected<void, std::string> SingleInstance::send(const HandOver& message) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text());
  auto address = socket_address(folder_ / "instance.sock");
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Taken before close, which could overwrite errno.
    std::string error = errno_text();
    ::close(fd);
    return std::unexpected(error);
  }
  std::string framed = encode_hand_over(message);
  // The limit covers the text without its 4-byte prefix, as the receiver measures it.
  bool ok = framed.size() - 4 <= kHandOverLimit && lib::send_all(fd, framed);
  // Wait for the receiver's acknowledgement so the message is in before this process ends.
  char ack = 0;
  ok = ok && read_exact(fd, &ack, 1, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  ::close(fd);
  if (!ok) return std::unexpected("hand-over not acknowledged");
  return {};
}

void SingleInstance::listen(std::function<void(HandOver)> on_message) {
  // Set before the thread starts, since serve calls it without a lock. The callback runs on that
  // thread, and while it runs no other connection is served.
  on_message_ = std::move(on_message);
  thread_ = std::thread([this] { serve(); });
}

namespace {

// Hand-overs in progress at once; a connection that has not sent its whole message by its deadline is
// dropped, and when the table is full the oldest one makes room, so hanging peers never hold up a start.
constexpr std::size_t kMaxConnections = 32;
constexpr auto kConnectionDeadline = std::chrono::seconds(5);

// One accepted connection whose message is still arriving. The descriptor is closed by serve, not
// by this struct, so copies and moves within the vector are harmless.
struct Incoming {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;
  std::string data;  // the length prefix and what has come of the message
};

enum class Progress { Waiting, Complete, Failed };

// Reads what has arrived without waiting.
Progress read_available(Incoming& in) {
  char buffer[16384];
  for (;;) {
    // First the 4 prefix bytes are wanted, then 4 plus the announced size: a prefix of 300 makes
    // it 304. A size of 0 completes at once, and decoding then rejects the empty text.
    std::size_t wanted = 4;
    if (in.data.size() >= 4) {
      const auto* h = reinterpret_cast<const unsigned char*>(in.data.data());
      const std::size_t size = h[0] | (h[1] << 8) | (h[2] << 16) | (std::size_t(h[3]) << 24);
      // Checked before the body is read, so an announced size over the limit never makes the
      // buffer grow.
      if (size > kHandOverLimit) return Progress::Failed;
      wanted = 4 + size;
      if (in.data.size() == wanted) return Progress::Complete;
    }
    // Asks for no more than the current step lacks, so data can reach wanted but not pass it.
    ssize_t n = ::recv(in.fd, buffer, std::min(sizeof buffer, wanted - in.data.size()), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
    if (n <= 0) return Progress::Failed;
    in.data.append(buffer, std::size_t(n));
  }
}

}  // namespace

void SingleInstance::serve() {
  std::vector<Incoming> open;
  auto drop = [&](std::size_t i, bool complain) {
    if (complain) lib::log_warn("single instance: malformed hand-over ignored");
    ::close(open[i].fd);
    open.erase(open.begin() + std::ptrdiff_t(i));
  };
  while (!stopping_) {
    // The listener is entry 0, so open[i] belongs to fds[i + 1]. The list is rebuilt each round
    // because connections come and go; the 200 ms poll timeout bounds the wait before stopping_ is
    // looked at again.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (const auto& in : open) fds.push_back({in.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 200);
    const auto now = std::chrono::steady_clock::now();

    // Going backwards, an erase shifts only entries already handled, so the remaining indexes
    // still match fds.
    for (std::size_t i = open.size(); i-- > 0;) {
      if (fds[i + 1].revents == 0) {
        if (now >= open[i].deadline) drop(i, true);
        continue;
      }
      switch (read_available(open[i])) {
        case Progress::Waiting:
          // Checked here as well, so a peer that keeps sending small pieces does not outlive its
          // deadline.
          if (now >= open[i].deadline) drop(i, true);
          break;
        case Progress::Failed: drop(i, true); break;
        case Progress::Complete: {
          auto message = decode_hand_over(std::string_view(open[i].data).substr(4));
          if (message) {
            // Acknowledged before the callback, so the sender's 5-second wait does not depend on
            // how long handling takes.
            lib::send_all(open[i].fd, std::string(1, '\1'));
            on_message_(std::move(*message));
          }
          // Moving the content out leaves the optional engaged, so this complains only when
          // decoding failed.
          drop(i, !message);
          break;
        }
      }
    }

    if (!(fds[0].revents & POLLIN)) continue;
    // New connections are taken after the loop above, as they have no entry in this round's fds.
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      ucred peer{};
      socklen_t length = sizeof peer;
      // The kernel reports the peer's user id, so this check does not rest on the folder's
      // permissions or on anything the peer sends.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        lib::log_warn("single instance: hand-over from another user refused");
        ::close(fd);
        continue;
      }
      // Entries are appended and erased in order, so index 0 is the oldest.
      if (open.size() >= kMaxConnections) drop(0, true);
      open.push_back({fd, now + kConnectionDeadline, {}});
    }
  }
  for (auto& in : open) ::close(in.fd);
}

void SingleInstance::stop() {
  stopping_ = true;
  // The thread uses listen_fd_, so it must end before the descriptor closes.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  // With both at -1, a second call, such as the destructor's after an explicit stop, closes
  // nothing.
  listen_fd_ = lock_fd_ = -1;
}

}  // namespace app::shell::platform
