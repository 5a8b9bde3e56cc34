#pragma once
// Download tests' routes over the shared loopback server: fixed routes, optional redirects, a gate that holds
// answers until opened, and a drip mode that sends one byte at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"

namespace tts_test {

struct Route {
  int status = 200;
  std::string body;
  std::string location;                  // sent as Location when not empty
  bool hold = false;                     // wait for open_gate() before answering
  std::chrono::milliseconds drip{0};     // pause between single bytes of the body
};

inline Route answer(int status, std::string body = {}, std::string location = {}) {
  Route route;
  route.status = status;
  route.body = std::move(body);
  route.location = std::move(location);
  return route;
}

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void route(const std::string& path, Route route);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;
  void open_gate();
  // Blocks until a held request has arrived.
  void wait_for_held();

 private:
  void serve(const vv_test::HttpRequest& request, vv_test::Connection& connection);

  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = false;
  int held_ = 0;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  // Last, so it stops (and joins its handlers) before the state above goes away.
  vv_test::LoopbackServer server_;
};

}  // namespace tts_test
