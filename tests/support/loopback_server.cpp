/*
 * Listens on a loopback port, reads one request from each connection on a thread of its own, and
 * hands it to the handler with a connection to write to. The socket is listening before the
 * constructor returns, so a test can connect straight away. Handlers may run at the same time, so
 * state they share needs its own protection. Destruction raises the stop flag, joins the accepting
 * thread and then the workers, so it waits for a handler that is still running.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vv_test {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower takes only unsigned char values and EOF, so a negative char has to be cast
           // first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads one request (head and a Content-Length body); false when the peer sent nothing usable.
bool read_request(int fd, HttpRequest& out) {
  std::string data;
  char buf[4096];
  size_t head_end;
  // One recv may bring part of the head, or the head and the start of the body, so pieces are
  // gathered until the blank line. Past 1 MiB the request is given up.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, size_t(n));
    if (data.size() > (1 << 20)) return false;
  }
  std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  auto s1 = request_line.find(' ');
  // Without a first space s1 + 1 wraps to 0, which is still a valid start; the check below then
  // refuses the line.
  auto s2 = request_line.find(' ', s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) return false;
  out.method = request_line.substr(0, s1);
  out.target = request_line.substr(s1 + 1, s2 - s1 - 1);
  // A head that is only a request line has no line break; starting at its end skips the header
  // loop.
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      out.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto cl = out.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
  // Part of the body may already have come with the head. If the peer stops early, the handler
  // still gets the request, with the shorter body.
  while (rest.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, size_t(n));
  }
  out.body = rest.substr(0, length);
  return true;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return {};
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only some of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a vanished peer into an error instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool Connection::respond(int status, std::string_view body, std::vector<std::pair<std::string, std::string>> headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  return send(head) && send(body);
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the system choose a free port; getsockname reads the choice back for url().
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  // Only the accepting thread adds workers, so once it is joined the list can be walked without a
  // lock.
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The limit of 100 ms brings the loop back to the stop flag even when nobody connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // One thread per connection, so a handler that stalls does not hold up the next request.
    workers_.emplace_back([this, fd] {
      HttpRequest request;
      if (read_request(fd, request)) {
        Connection connection(fd);
        handler_(request, connection);
        // Counted after the handler returns, so a request still being answered is not included.
        ++served_;
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });
  }
}

}  // namespace vv_test
