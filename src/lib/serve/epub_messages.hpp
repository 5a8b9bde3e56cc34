#pragma once
// One request of the `epub` scheme and its answer, as the shell hands them over and sends them back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::lib {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

struct EpubRequest {
  std::string method;  // "GET", "HEAD", "OPTIONS", ...
  std::string uri;     // the whole URL, e.g. "http://epub.localhost/<token>/manifest.json?x=1"
  Headers headers;     // as received; names in any case, repeats allowed
  std::vector<std::uint8_t> body;  // ignored
};

// Receives a body in order, a piece at a time; false asks the writer to stop.
using BodySink = std::function<bool(std::string_view piece)>;
// Writes a body to the sink it is given, every piece in order; false when the sink stopped it.
using BodyWriter = std::function<bool(const BodySink& sink)>;

struct EpubResponse {
  int status = 200;
  Headers headers;  // in the order they are to be sent
  std::vector<std::uint8_t> body;
  // A body written as it is sent, in place of `body` (which then stays empty): a large generated text
  // never exists whole beside the message that carries it. It owns what it writes from.
  BodyWriter streamed_body{};
  // A length the streamed body is sure to reach: one that cannot be sent is refused before it is written.
  std::uint64_t streamed_min_bytes = 0;

  // The whole body: `body`, or what streamed_body writes.
  std::vector<std::uint8_t> whole_body() const;

  // First value of a header, name matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  void remove_header(std::string_view name);
};

// Builds a body from text.
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace app::lib
