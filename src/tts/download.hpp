#pragma once
// Streaming one URL's body for the voice installer. The installer sees the status first and then the
// body in chunks; either may stop the transfer with a failure text, which the download then returns.
// An interface rather than a client, so tests and other HTTP clients can stand in.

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
  std::chrono::milliseconds connect{30000};  // wait for the connection and the response head
  // A transfer slower than `min_bytes_per_second` for `stall` fails: a dripping server must not hold
  // the install claim forever.
  std::chrono::milliseconds stall{30000};
  long min_bytes_per_second = 1024;
  long max_redirects = 10;
};

// http and https only, redirects followed up to the limit. Transport failures read "text ← cause".
Downloader curl_downloader(DownloadLimits limits = {});

// "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);

}  // namespace app::tts
