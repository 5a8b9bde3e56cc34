#pragma once
// Streaming one URL's body for the voice installer. The installer sees the status first and then the
// body in pieces; either may stop the transfer with a failure text, which the download then returns.
// An interface rather than a client, so tests can stand in for the network.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace app::tts {

struct DownloadSink {
  std::function<std::expected<void, std::string>(long status)> on_status;
  std::function<std::expected<void, std::string>(std::span<const std::uint8_t> bytes)> on_data;
};

using Downloader = std::function<std::expected<void, std::string>(const std::string& url, DownloadSink& sink)>;

struct DownloadLimits {
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds head{30000};  // wait for the response head
  std::chrono::milliseconds read{30000};  // longest wait for the next byte of the body
  // A body slower than `min_bytes_per_window` per `window` fails: a server that drips a byte now and
  // then must not hold the install claim forever.
  std::chrono::milliseconds window{60000};
  std::uint64_t min_bytes_per_window = 64 * 1024;
  int max_redirects = 10;
};

// Over the program's HTTP client: http and https only, redirects followed up to the limit.
Downloader http_downloader(DownloadLimits limits = {});

// "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace app::tts
