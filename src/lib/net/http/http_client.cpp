/*
 * Performs blocking HTTP exchanges over libcurl, following redirects itself instead of leaving
 * them to the library. perform loops over hops: run_hop sends one request on a fresh curl handle,
 * and the callbacks on_header, on_write and on_progress fill the Hop they share. A callback that
 * wants to stop stores its text in the Hop and returns a value that makes libcurl abort, and
 * run_hop then reports that text ahead of curl's own error. When the answer is a redirect to
 * follow, perform resolves the Location, asks the policy and starts the next hop.
 */
#include "lib/net/http/http_client.hpp"
#include "text/ascii.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace app::lib::http {
namespace {

// Serves both as the buffer size asked of libcurl and as the slice size in on_write. The buffer
// size is only a request to libcurl, so on_write cuts again to keep the limit for on_body.
constexpr std::size_t kPiece = 8192;
// Answers collected into memory (no body callback) are small by nature; anything larger is refused.
constexpr std::size_t kMaxCollectedBody = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

// Concurrent first calls wait here until the single global initialisation has finished.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // CR and LF go only at the end, which turns the "\r\n" closing a head into an empty text;
  // on_header relies on that.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one hop of an exchange, shared with libcurl's callbacks.
struct Hop {
  // Borrowed from perform's arguments, which outlive the hop because perform blocks.
  const Options* options = nullptr;
  const Callbacks* callbacks = nullptr;
  bool following_redirects = false;

  Response response;
  bool head_complete = false;
  bool is_redirect = false;  // this hop's answer is a redirect we will follow; its body is dropped
  std::optional<std::string> abort_text;

  // Set when the hop is created, so the wait for the head includes name lookup and connecting, and
  // starts again after a redirect.
  Clock::time_point started = Clock::now();
  Clock::time_point last_byte = Clock::now();

  // Keeps only the first failure. It returns false so that finish_head can pass it straight on,
  // while the libcurl callbacks discard it and return their own abort value.
  bool fail(std::string text) {
    if (!abort_text) abort_text = std::move(text);
    return false;
  }

  // Called once the blank line after the headers of a final (non-1xx) answer arrives.
  bool finish_head() {
    head_complete = true;
    // The stall clock starts at the head, so time spent waiting for the head does not count as a
    // stall.
    last_byte = Clock::now();
    if (auto length = response.header("Content-Length")) {
      try {
        // stoull throws on text that is no number or does not fit; the length then counts as
        // unknown and the exchange goes on.
        response.content_length = std::stoull(std::string(trim(*length)));
      } catch (...) {
        response.content_length.reset();
      }
    }
    // A redirect status without a Location, or without a policy, is an ordinary answer and goes to
    // the caller with its body.
    is_redirect = following_redirects && is_redirect_status(response.status) &&
                  response.header("Location").has_value();
    if (is_redirect || !callbacks->on_head) return true;
    if (auto text = callbacks->on_head(response)) return fail(std::move(*text));
    return true;
  }
};

// libcurl hands over one header line per call, without a terminating zero. Returning anything but
// the full byte count ends the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer (1xx) or the next answer starts afresh.
    hop->response.headers.clear();
    hop->head_complete = false;
    auto space = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
    hop->response.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return n;
  }
  std::string_view body = trim(line);
  if (body.empty()) {
    // The blank line after an interim answer such as 100 is passed over, so head_complete stays
    // false until the final head. A status of 0, from an unreadable status line, counts as final.
    if (hop->response.status >= 200 || hop->response.status < 100) {
      if (!hop->finish_head()) return 0;
    }
    return n;
  }
  auto colon = body.find(':');
  if (colon != std::string_view::npos) {
    hop->response.headers.push_back({std::string(trim(body.substr(0, colon))), std::string(trim(body.substr(colon + 1)))});
  }
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  hop->last_byte = Clock::now();
  if (hop->is_redirect) return n;
  // Body bytes may not reach on_body before on_head has had its say, so a head still open is
  // closed here.
  if (!hop->head_complete && !hop->finish_head()) return 0;
  if (!hop->callbacks->on_body) {
    // Checked before appending, so the collected body never passes the limit. The comma expression
    // records the text and returns 0, which libcurl treats as a write error.
    if (hop->response.body.size() + n > kMaxCollectedBody) return hop->fail("answer body too large"), 0;
    hop->response.body.append(data, n);
    return n;
  }
  auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  // A block of 10000 bytes goes out as 8192 and then 1808.
  for (size_t off = 0; off < n; off += kPiece) {
    const size_t len = std::min(kPiece, n - off);
    if (auto text = hop->callbacks->on_body({bytes + off, len})) return hop->fail(std::move(*text)), 0;
  }
  return n;
}

// libcurl calls this about once a second even when idle, so time limits are noticed up to about a
// second late. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  const auto now = Clock::now();
  const Options& o = *hop->options;
  if (!hop->head_complete && o.head_timeout.count() > 0 && now - hop->started > o.head_timeout) {
    return hop->fail("operation timed out while waiting for the answer"), 1;
  }
  if (hop->head_complete && o.stall_timeout.count() > 0 && now - hop->last_byte > o.stall_timeout) {
    return hop->fail("operation timed out: no data received for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(o.stall_timeout).count()) +
                     " seconds"),
           1;
  }
  if (hop->callbacks->on_tick) {
    if (auto text = hop->callbacks->on_tick()) return hop->fail(std::move(*text)), 1;
  }
  return 0;
}

// Owns the handle and the header list. libcurl keeps only a pointer to the list, so it has to live
// until the transfer is over.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

// One request without following redirects. On success the hop holds the answer.
std::expected<void, std::string> run_hop(const Request& request, const std::string& url, Hop& hop) {
  CurlHandle h;
  if (!h.curl) return std::unexpected(std::string("could not create an HTTP client"));
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Following stays off in libcurl so that perform can put each next URL to the policy first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kPiece));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(hop.options->connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(hop.options->total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
  // Progress calls are off by default; without this line neither the head and stall limits nor
  // on_tick would work.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
  for (const auto& header : request.headers) {
    h.headers = curl_slist_append(h.headers, (header.name + ": " + header.value).c_str());
  }
  if (h.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy this body, so the request must stay unchanged until curl_easy_perform
    // returns. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // Setting POSTFIELDS alone would make the request a POST; the custom name keeps a PUT a PUT.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  hop.response.url = url;
  CURLcode rc = curl_easy_perform(c);
  // Tested before rc, because for a callback's abort curl reports only a general write or abort
  // error.
  if (hop.abort_text) return std::unexpected(*hop.abort_text);
  if (rc != CURLE_OK) {
    std::string text = "error sending request for url (" + url + "): " + curl_easy_strerror(rc);
    if (errbuf[0]) text += std::string(": ") + errbuf;
    return std::unexpected(text);
  }
  // Covers a transfer that ended without a closed head. finish_head fails only through fail(), so
  // abort_text is set when it is read here.
  if (!hop.head_complete && !hop.finish_head()) return std::unexpected(*hop.abort_text);
  return {};
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (pubcore::text::equals_ascii_ci(h.name, name)) return h.value;
  }
  return std::nullopt;
}

RedirectPolicy follow_up_to(int max) {
  return [max](const std::string& next, const std::vector<std::string>& so_far) -> std::optional<std::string> {
    // so_far includes the first URL: with max 5, the fifth redirect sees 5 entries and passes, the
    // sixth sees 6 and is refused.
    if (static_cast<int>(so_far.size()) > max) return "too many redirects";
    if (!is_http_url(next)) return "redirect to a scheme other than http or https";
    return std::nullopt;
  };
}

bool is_http_scheme(std::string_view scheme) {
  return pubcore::text::equals_ascii_ci(scheme, "http") || pubcore::text::equals_ascii_ci(scheme, "https");
}

bool is_http_url(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  return is_http_scheme(url.substr(0, colon)) && url.size() > colon + 3;
}

std::expected<Response, std::string> perform(const Request& request, const Options& options,
                                             const Callbacks& callbacks) {
  init_curl_once();
  // A copy, because a redirect may change the method and drop the body.
  Request current = request;
  std::vector<std::string> so_far;
  std::string url = request.url;
  for (;;) {
    so_far.push_back(url);
    Hop hop;
    hop.options = &options;
    hop.callbacks = &callbacks;
    hop.following_redirects = static_cast<bool>(options.redirect_policy);
    if (auto ran = run_hop(current, url, hop); !ran) return std::unexpected(ran.error());
    if (!hop.is_redirect) return std::move(hop.response);

    // Work out the absolute next URL the way libcurl does, then put it to the policy.
    std::string next;
    {
      CURLU* base = curl_url();
      curl_url_set(base, CURLUPART_URL, url.c_str(), 0);
      std::string location = *hop.response.header("Location");
      if (curl_url_set(base, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(base, CURLUPART_URL, &full, 0) == CURLUE_OK) next = full;
        curl_free(full);
      }
      curl_url_cleanup(base);
    }
    if (next.empty()) return std::unexpected("redirect with an invalid location from " + url);
    if (auto refusal = options.redirect_policy(next, so_far)) {
      return std::unexpected("redirect to " + next + " refused: " + *refusal);
    }
    // Browsers turn a POST into a GET on 301, 302 and 303; 307 and 308 keep the method and body.
    if (hop.response.status == 303 || ((hop.response.status == 301 || hop.response.status == 302) &&
                                       current.method == "POST")) {
      current.method = "GET";
      current.body.clear();
    }
    url = next;
  }
}

}  // namespace app::lib::http
