/*
 * Turns the program's HTTP client into the `Downloader` the installer calls. One transfer runs
 * through three callbacks: the status goes to the sink, each piece of the body is counted and then
 * handed to the sink, and a tick checks the average speed. A failure text from one of them becomes
 * the result of the download.
 */
#include "tts/download.hpp"

#include "lib/net/http/http_client.hpp"

namespace app::tts {
namespace {

using Clock = std::chrono::steady_clock;

// Counts body bytes per window and refuses a window that brought too few.
class RateFloor {
 public:
  explicit RateFloor(const DownloadLimits& limits) : limits_(limits), window_start_(Clock::now()) {}
  void add(std::size_t bytes) { window_bytes_ += bytes; }
  std::optional<std::string> check() {
    auto now = Clock::now();
    if (now - window_start_ < limits_.window) return std::nullopt;
    // With the default limits, 65535 bytes in a full window fail and 65536 pass. The count then
    // restarts from zero, so a fast window earns no credit for the next.
    if (window_bytes_ < limits_.min_bytes_per_window)
      return "download stalled: " + std::to_string(window_bytes_) + " bytes in " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.window).count()) + " s";
    window_start_ = now;
    window_bytes_ = 0;
    return std::nullopt;
  }

 private:
  // Kept by reference, so the limits must outlive this object.
  const DownloadLimits& limits_;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
};

std::expected<void, std::string> fetch(const std::string& url, DownloadSink& sink, const DownloadLimits& limits) {
  if (!lib::http::is_http_url(url)) return std::unexpected("unsupported URL scheme: " + url);
  lib::http::Options options;
  options.connect_timeout = limits.connect;
  options.head_timeout = limits.head;
  options.stall_timeout = limits.read;
  options.redirect_policy = lib::http::follow_up_to(limits.max_redirects);

  // The first window opens here, before the connection is made.
  RateFloor floor(limits);
  lib::http::Callbacks callbacks;
  callbacks.on_head = [&](const lib::http::Response& head) -> std::optional<std::string> {
    if (auto ok = sink.on_status(head.status); !ok) return ok.error();
    return std::nullopt;
  };
  callbacks.on_body = [&](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
    floor.add(bytes.size());
    if (auto ok = sink.on_data(bytes); !ok) return ok.error();
    return std::nullopt;
  };
  // The check hangs on the tick rather than on `on_body`, so judging a window does not wait for
  // another piece to arrive.
  callbacks.on_tick = [&] { return floor.check(); };

  auto response = lib::http::perform(lib::http::Request{"GET", url, {}, {}}, options, callbacks);
  if (!response) return std::unexpected(response.error());
  return {};
}

}  // namespace

Downloader http_downloader(DownloadLimits limits) {
  // The limits are captured by value, so the returned function can be kept after this call ends.
  return [limits](const std::string& url, DownloadSink& sink) { return fetch(url, sink, limits); };
}

std::string status_text(long status) { return lib::http::status_text(status); }

}  // namespace app::tts
