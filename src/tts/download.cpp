#include "tts/download.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace app::tts {
namespace {

struct Transfer {
  DownloadSink* sink;
  CURL* curl;
  bool status_sent = false;
  std::optional<std::string> failure;

  bool send_status() {
    status_sent = true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    auto ok = sink->on_status(code);
    if (!ok) failure = ok.error();
    return ok.has_value();
  }
};

// Returning less than `n` makes curl stop with a write error; the sink's text then wins.
size_t on_body(char* data, size_t, size_t n, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->status_sent && !transfer->send_status()) return 0;
  auto ok = transfer->sink->on_data({reinterpret_cast<const std::uint8_t*>(data), n});
  if (!ok) {
    transfer->failure = ok.error();
    return 0;
  }
  return n;
}

bool http_scheme(std::string_view url) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
  };
  std::string prefix = lower(url.substr(0, 8));
  return prefix.starts_with("http://") || prefix.starts_with("https://");
}

std::expected<void, std::string> fetch(const std::string& url, DownloadSink& sink, const DownloadLimits& limits) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!http_scheme(url)) return std::unexpected("unsupported URL scheme: " + url);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start an HTTP transfer"));
  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer{&sink, curl.get(), false, std::nullopt};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.min_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(limits.stall.count() / 1000)));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vortaviewer");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = curl_easy_perform(c);
  if (transfer.failure) return std::unexpected(*transfer.failure);
  if (result != CURLE_OK) {
    std::string text = curl_easy_strerror(result);
    if (detail[0]) text += std::string(" \u2190 ") + detail;
    return std::unexpected(text);
  }
  // A response without a body never reached the body callback.
  if (!transfer.status_sent && !transfer.send_status()) return std::unexpected(*transfer.failure);
  return {};
}

}  // namespace

Downloader curl_downloader(DownloadLimits limits) {
  return [limits](const std::string& url, DownloadSink& sink) { return fetch(url, sink, limits); };
}

}  // namespace app::tts
