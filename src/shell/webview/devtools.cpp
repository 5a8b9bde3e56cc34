#include "shell/webview/devtools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <vector>

#include "lib/base/base64.hpp"
#include "lib/base/log.hpp"
#include "lib/base/unique_fd.hpp"
#include "shell/webview/json_parse.hpp"

namespace app::shell::webview {

DevToolsClient::DevToolsClient(int to_browser, int from_browser, EventHandler on_event,
                               std::function<void()> on_closed, std::function<void(std::string)> on_unresponsive)
    : to_browser_(to_browser),
      from_browser_(from_browser),
      on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)),
      on_unresponsive_(std::move(on_unresponsive)) {
  writer_ = std::thread([this] { write_loop(); });
  reader_ = std::thread([this] { read_loop(); });
  watchdog_ = std::thread([this] { watchdog_loop(); });
}

DevToolsClient::~DevToolsClient() { close(); }

void DevToolsClient::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_ && !writer_.joinable()) return;
    closing_ = true;
  }
  cv_.notify_all();
  for (auto* t : {&writer_, &reader_, &watchdog_})
    if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  to_browser_ = from_browser_ = -1;
  fail_all("devtools connection closed");
}

void DevToolsClient::send(const std::string& method, Json params, const std::string& session, Callback done,
                          std::chrono::milliseconds timeout) {
  send_with_bytes(method, std::move(params), {}, {}, session, std::move(done), timeout);
}

void DevToolsClient::send_with_bytes(const std::string& method, Json params, std::string_view field,
                                     std::span<const std::uint8_t> bytes, const std::string& session,
                                     Callback done, std::chrono::milliseconds timeout) {
  const auto write = [bytes](const std::function<bool(std::string_view)>& sink) {
    return sink(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  send_with_written_bytes(method, std::move(params), field, write, bytes.size(), session, std::move(done), timeout);
}

bool DevToolsClient::send_with_written_bytes(const std::string& method, Json params, std::string_view field,
                                             const BytesWriter& write, std::size_t cap, const std::string& session,
                                             Callback done, std::chrono::milliseconds timeout) {
  const std::int64_t id = take_id();
  if (id == 0) {
    if (done) done(std::unexpected("devtools connection closed"));
    return true;
  }
  // Written by hand around the parts nlohmann writes, so that a large body is encoded straight into the
  // message: base64 needs no escaping, and escaping it would cost more than all the rest of the call.
  const auto text_of = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string params_text = text_of(params.is_object() ? params : Json::object());
  std::string text;
  // Room for the largest body allowed: memory is taken only as the body is written into it.
  const std::size_t body_room = 4 * ((std::min(cap, kDevToolsMessageCap) + 2) / 3);
  text.reserve(params_text.size() + field.size() + body_room + method.size() + session.size() + 96);
  text += "{\"id\":" + std::to_string(id) + ",\"method\":" + text_of(method) + ",\"params\":";
  if (field.empty()) {
    text += params_text;
  } else {
    params_text.pop_back();  // the closing brace
    text += params_text;
    if (params_text.size() > 1) text += ',';
    text += text_of(std::string(field)) + ":\"";
    lib::Base64Appender body(text);
    std::size_t written = 0;
    const bool whole = write([&](std::string_view piece) {
      written += piece.size();
      if (written > cap) return false;
      body.append(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
      return true;
    });
    if (!whole) return false;
    body.finish();
    text += "\"}";
  }
  if (!session.empty()) text += ",\"sessionId\":" + text_of(session);
  text += '}';
  if (text.size() >= kDevToolsMessageCap) {
    if (done) done(std::unexpected("devtools message too large: " + method));
    return true;
  }
  enqueue(id, method, std::move(text), std::move(done), timeout);
  return true;
}

std::int64_t DevToolsClient::take_id() {
  std::lock_guard lock(mutex_);
  return closing_ ? 0 : next_id_++;
}

void DevToolsClient::enqueue(std::int64_t id, const std::string& method, std::string text, Callback done,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (closing_) {
    lock.unlock();
    if (done) done(std::unexpected("devtools connection closed"));
    return;
  }
  pending_[id] = Pending{std::move(done), std::chrono::steady_clock::now() + timeout, method};
  outbox_.push_back(std::move(text));
  lock.unlock();
  cv_.notify_all();
}

std::expected<nlohmann::json, std::string> DevToolsClient::call(const std::string& method, Json params,
                                                                const std::string& session,
                                                                std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<std::expected<Json, std::string>>>();
  auto future = promise->get_future();
  send(method, std::move(params), session, [promise](std::expected<Json, std::string> r) {
    promise->set_value(std::move(r));
  }, timeout);
  return future.get();
}

void DevToolsClient::write_loop() {
  // A browser that has ended closes its pipe; writing to it must fail with EPIPE here rather than raise
  // SIGPIPE, which would end the whole program. The signal is directed at this thread, so blocking it
  // here is enough.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return closing_ || !outbox_.empty(); });
      if (outbox_.empty()) return;
      text = std::move(outbox_.front());
      outbox_.pop_front();
    }
    text.push_back('\0');
    if (!lib::write_all(to_browser_, text)) return;
  }
}

void DevToolsClient::read_loop() {
  std::string buffer;
  // Bytes of `buffer` already known to hold no message end: a large message arrives in many reads, and
  // looking at its start again on every read would make reading it quadratic.
  std::size_t scanned = 0;
  char chunk[1 << 16];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
    }
    pollfd p{from_browser_, POLLIN, 0};
    int ready = ::poll(&p, 1, 200);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    ssize_t n = ready < 0 ? -1 : ::read(from_browser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, std::size_t(n));
    std::size_t start = 0;
    for (auto nul = buffer.find('\0', scanned); nul != std::string::npos; nul = buffer.find('\0', start)) {
      try {
        handle_message(std::string_view(buffer).substr(start, nul - start));
      } catch (const std::exception& e) {
        // A callback's error must not end the reader: every later answer would be lost.
        lib::log_error(std::string("devtools: handling a message failed: ") + e.what());
      }
      start = nul + 1;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    if (buffer.size() > kDevToolsMessageCap) {
      lib::log_error("devtools: message from the browser exceeds the size cap; closing the connection");
      break;
    }
  }
  fail_all("devtools connection closed");
  if (on_closed_) on_closed_();
}

void DevToolsClient::watchdog_loop() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    cv_.wait_for(lock, std::chrono::milliseconds(250));
    auto now = std::chrono::steady_clock::now();
    // Taken out whole before any callback runs: while a callback runs unlocked, the reader may answer
    // and erase any other call, so no iterator into the map may be kept across it.
    std::vector<Pending> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.deadline > now) {
        ++it;
        continue;
      }
      expired.push_back(std::move(it->second));
      it = pending_.erase(it);
    }
    if (expired.empty()) continue;
    lock.unlock();
    for (auto& call : expired) {
      if (call.done) call.done(std::unexpected("devtools call " + call.method + " timed out"));
      if (on_unresponsive_) on_unresponsive_(call.method);
    }
    lock.lock();
  }
}

void DevToolsClient::handle_message(std::string_view text) {
  Json message = parse_json(text);
  if (message.is_discarded() || !message.is_object()) return;
  // Fields of the wrong type are read as absent: a throw here would end the reader thread, and a call
  // already taken out of the pending map would never be answered.
  auto text_field = [](const Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::string session = text_field(message, "sessionId").value_or("");
  if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    Callback done;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::int64_t>());
      if (it == pending_.end()) return;
      done = std::move(it->second.done);
      pending_.erase(it);
    }
    if (!done) return;
    if (auto error = message.find("error"); error != message.end()) {
      auto text = error->is_object() ? text_field(*error, "message") : std::nullopt;
      done(std::unexpected(text.value_or("devtools error")));
    } else {
      auto result = message.find("result");
      done(result != message.end() ? std::move(*result) : Json::object());
    }
    return;
  }
  auto method = text_field(message, "method");
  if (!method || !on_event_) return;
  auto params = message.find("params");
  on_event_(*method, params != message.end() ? std::move(*params) : Json::object(), session);
}

void DevToolsClient::fail_all(const std::string& reason) {
  std::map<std::int64_t, Pending> failed;
  {
    std::lock_guard lock(mutex_);
    failed.swap(pending_);
  }
  for (auto& [id, pending] : failed)
    if (pending.done) pending.done(std::unexpected(reason));
}

}  // namespace app::shell::webview
