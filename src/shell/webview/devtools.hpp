#pragma once
// A DevTools protocol client over the browser's debugging pipe: one thread writes, one reads; each message
// is JSON ended by a NUL byte. Calls carry a time limit; when the browser stops answering, the owner is
// told (and ends it by its pid). A browser that ends or closes its pipe fails every call at once, whatever
// its limit.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace app::shell::webview {

// The browser drops the connection for larger messages.
inline constexpr std::size_t kDevToolsMessageCap = 100u * 1024 * 1024;

// A call's time limit unless it names another: ample for a running browser on a busy machine, and short
// enough that a hung one holds a waiting thread (the main thread, for the window's calls) only briefly.
inline constexpr std::chrono::milliseconds kCallBound = std::chrono::seconds(10);

class DevToolsClient {
 public:
  using Json = nlohmann::json;
  using Callback = std::function<void(std::expected<Json, std::string>)>;
  // method, params, session id ("" for the browser's own session)
  using EventHandler = std::function<void(const std::string&, Json, const std::string&)>;

  // Takes over the two pipe ends: `to_browser` (its fd 3), `from_browser` (its fd 4). `on_timeout` gets the
  // method of each call that ran out of time.
  DevToolsClient(int to_browser, int from_browser, EventHandler on_event, std::function<void()> on_closed,
                 std::function<void(std::string)> on_timeout);
  ~DevToolsClient();
  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;

  // Sends a call; `done` runs on the reader thread with the result or the error text (also on time-out).
  void send(const std::string& method, Json params, const std::string& session, Callback done,
            std::chrono::milliseconds timeout = kCallBound);
  // As send, with `bytes` added to `params` as the base64 text of member `field` (a request's body).
  void send_with_bytes(const std::string& method, Json params, std::string_view field,
                       std::span<const std::uint8_t> bytes, const std::string& session, Callback done,
                       std::chrono::milliseconds timeout = kCallBound);
  // Writes bytes to the sink it is given, a piece at a time; false when the sink stopped it.
  using BytesWriter = std::function<bool(const std::function<bool(std::string_view)>& sink)>;
  // As send_with_bytes, with the bytes that `write` gives encoded into the message as they come. A body
  // over `cap` bytes is not sent: the call gives false and `done` is not called.
  bool send_with_written_bytes(const std::string& method, Json params, std::string_view field,
                               const BytesWriter& write, std::size_t cap, const std::string& session,
                               Callback done, std::chrono::milliseconds timeout = kCallBound);
  // Sends a call and waits for its result. Never call from the reader thread.
  std::expected<Json, std::string> call(const std::string& method, Json params = Json::object(),
                                        const std::string& session = "",
                                        std::chrono::milliseconds timeout = kCallBound);
  // Stops both threads and closes the pipes; pending calls fail.
  void close();

 private:
  struct Pending {
    Callback done;
    std::chrono::steady_clock::time_point deadline;
    std::string method;
  };
  void write_loop();
  void read_loop();
  void watchdog_loop();
  void handle_message(std::string_view text);
  void fail_all(const std::string& reason);
  // Takes a call's number, or 0 once closing.
  std::int64_t take_id();
  // Queues a call's whole message text.
  void enqueue(std::int64_t id, const std::string& method, std::string text, Callback done,
               std::chrono::milliseconds timeout);

  int to_browser_;
  int from_browser_;
  EventHandler on_event_;
  std::function<void()> on_closed_;
  std::function<void(std::string)> on_unresponsive_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> outbox_;
  std::map<std::int64_t, Pending> pending_;
  std::int64_t next_id_ = 1;
  bool closing_ = false;

  std::thread writer_;
  std::thread reader_;
  std::thread watchdog_;
};

}  // namespace app::shell::webview
