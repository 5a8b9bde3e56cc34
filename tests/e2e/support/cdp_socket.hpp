#pragma once
// A second DevTools connection for tests: a minimal WebSocket client (loopback, no TLS) speaking the
// DevTools protocol, with calls that wait for their answer and a log of events.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/patience.hpp"

namespace vv_test {

class CdpSocket {
 public:
  CdpSocket() = default;
  ~CdpSocket();
  CdpSocket(const CdpSocket&) = delete;
  CdpSocket& operator=(const CdpSocket&) = delete;

  // Connects to ws://127.0.0.1:{port}{path}.
  std::expected<void, std::string> connect(int port, const std::string& path);
  // One call; events that arrive meanwhile are kept in events().
  std::expected<nlohmann::json, std::string> call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                                                  const std::string& session = "",
                                                  std::chrono::milliseconds timeout = kPatience);
  // Evaluates an expression in the page (promises awaited) and gives its value.
  std::expected<nlohmann::json, std::string> evaluate(const std::string& session, const std::string& expression);
  const std::vector<nlohmann::json>& events() const { return events_; }

 private:
  bool send_text(const std::string& text);
  std::expected<std::string, std::string> receive(std::chrono::steady_clock::time_point deadline);
  bool read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::int64_t next_id_ = 1;
  std::vector<nlohmann::json> events_;
};

}  // namespace vv_test
