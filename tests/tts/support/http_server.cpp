#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tts_test {
namespace {

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string read_request_path(int fd) {
  std::string request;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    request.append(buffer, std::size_t(n));
  }
  auto first = request.find(' ');
  auto second = request.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {};
  return request.substr(first + 1, second - first - 1);
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server could not listen");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  open_gate();
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
}

void LoopbackServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::open_gate() {
  std::lock_guard lock(mutex_);
  gate_open_ = true;
  changed_.notify_all();
}

void LoopbackServer::wait_for_held() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return held_ > 0 || stopping_; });
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void LoopbackServer::serve(int fd) {
  std::string path = read_request_path(fd);
  Route route;
  route.status = 404;
  route.body = "missing";
  {
    std::unique_lock lock(mutex_);
    ++hits_[path];
    if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    if (route.hold) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return gate_open_; });
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\nContent-Length: " +
                     std::to_string(route.body.size()) + "\r\nConnection: close\r\n";
  if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
  head += "\r\n";
  if (!send_all(fd, head.data(), head.size())) return;
  if (route.drip.count() == 0) {
    send_all(fd, route.body.data(), route.body.size());
    return;
  }
  for (char c : route.body) {
    if (stopping_ || !send_all(fd, &c, 1)) return;
    std::this_thread::sleep_for(route.drip);
  }
}

}  // namespace tts_test
