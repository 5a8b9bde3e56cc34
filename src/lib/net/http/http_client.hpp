#pragma once
// A blocking HTTP client over libcurl for the program's few outside requests (book downloads, voice
// downloads, the usage-event upload). Only http and https are spoken; redirects are followed only when a
// policy is given, and each hop is put to that policy first. Bodies stream to the caller in pieces of at
// most 8 KiB, so nothing grows with the size of the answer.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app::lib::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent when not empty, or always for POST
};

// Decides one redirect: given the next URL and the URLs requested so far (the first request's URL first),
// nothing to follow it, or the text of the refusal.
using RedirectPolicy =
    std::function<std::optional<std::string>(const std::string& next, const std::vector<std::string>& so_far)>;

// A policy that follows up to `max` redirects between http(s) URLs.
RedirectPolicy follow_up_to(int max);

struct Options {
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds head_timeout{0};   // wait for the answer's head; 0 = no limit
  std::chrono::milliseconds stall_timeout{0};  // longest time without a byte of the body; 0 = no limit
  std::chrono::milliseconds total_timeout{0};  // whole exchange; 0 = no limit
  RedirectPolicy redirect_policy;              // unset: a redirect answer is returned as it is
};

struct Response {
  long status = 0;
  std::vector<Header> headers;            // in the order received (of the final answer)
  std::optional<std::uint64_t> content_length;
  std::string url;                        // the URL that gave this answer
  std::string body;                       // filled only when no body callback is given

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Callbacks return nothing to go on, or a text that ends the exchange with that text as its failure.
struct Callbacks {
  // The head of the final answer (after redirects), before any byte of its body.
  std::function<std::optional<std::string>(const Response&)> on_head;
  // One piece of the body, at most 8192 bytes.
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> on_body;
  // Called at least once a second while the exchange runs, also when no bytes arrive.
  std::function<std::optional<std::string>()> on_tick;
};

// Runs one exchange. Failures are texts: the transport's own (connection, TLS, time limits), a refused
// redirect ("redirect to {url} refused: {policy text}"), or a callback's text unchanged. An answer with any
// status is a success here; the caller judges the status.
std::expected<Response, std::string> perform(const Request& request, const Options& options = {},
                                             const Callbacks& callbacks = {});

// "404 Not Found"; a code without a standard reason phrase gives "{code} <unknown status code>".
std::string status_text(long status);

// Whether the text is an absolute http or https URL that the client would accept: the one test of "is this
// a web address" (downloads, redirects, the window's new windows and page links).
bool is_http_url(std::string_view url);
// Whether a scheme (without ":") is http or https, ASCII case ignored.
bool is_http_scheme(std::string_view scheme);

}  // namespace app::lib::http
