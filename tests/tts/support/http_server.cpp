/*
 * Answers each request from a table of routes keyed by request target, with a 404 for targets not
 * in it, and counts the hits on both. serve() copies the route under mutex_, waits on changed_ if
 * the route is held, and answers with the lock released, so a slow answer does not block route()
 * or hits().
 */
#include "support/http_server.hpp"

namespace tts_test {

LoopbackServer::LoopbackServer()
    : server_([this](const vv_test::HttpRequest& request, vv_test::Connection& connection) {
        serve(request, connection);
      }) {}

// Ends drips and frees held requests first; otherwise joining the handlers in server_ would wait
// for them.
LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  open_gate();
}

void LoopbackServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string LoopbackServer::url(const std::string& path) const { return server_.url(path); }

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

void LoopbackServer::serve(const vv_test::HttpRequest& request, vv_test::Connection& connection) {
  Route route;
  route.status = 404;
  route.body = "missing";
  {
    std::unique_lock lock(mutex_);
    ++hits_[request.target];
    if (auto it = routes_.find(request.target); it != routes_.end()) route = it->second;
    if (route.hold) {
      ++held_;
      changed_.notify_all();
      // The gate never closes again, so later held routes pass straight through.
      changed_.wait(lock, [this] { return gate_open_; });
    }
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (!route.location.empty()) headers.emplace_back("Location", route.location);
  if (route.drip.count() == 0) {
    connection.respond(route.status, route.body, headers);
    return;
  }
  // The full length is announced up front, so the client keeps waiting for the dripped bytes.
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\nContent-Length: " +
                     std::to_string(route.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  if (!connection.send(head + "\r\n")) return;
  for (char c : route.body) {
    if (stopping_ || !connection.send(std::string_view(&c, 1))) return;
    std::this_thread::sleep_for(route.drip);
  }
}

}  // namespace tts_test
