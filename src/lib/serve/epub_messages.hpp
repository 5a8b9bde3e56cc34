#pragma once
// One request of the `epub` scheme and its answer, as the shell hands them over and sends them back.

#include <cstdint>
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

struct EpubResponse {
  int status = 200;
  Headers headers;  // in the order they are to be sent
  std::vector<std::uint8_t> body;

  // First value of a header, name matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  void remove_header(std::string_view name);
};

// Builds a body from text.
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace app::lib
