#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: each request is handed to a function that writes
// whatever bytes it likes (answers, partial bodies, stalls) and the connection closes when it returns.

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vv_test {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(std::string_view name) const;  // empty when absent; name compared without case
};

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // Writes raw bytes; false once the peer has gone.
  bool send(std::string_view bytes);
  // A complete answer with Content-Length.
  bool respond(int status, std::string_view body, std::vector<std::pair<std::string, std::string>> headers = {});

 private:
  int fd_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const HttpRequest&, Connection&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;  // "http://127.0.0.1:{port}{path}"
  int requests_served() const { return served_.load(); }

 private:
  void accept_loop();
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

}  // namespace vv_test
