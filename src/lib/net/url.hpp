#pragma once
// A small WHATWG-style URL parser: enough for origins, page links, navigation checks and form-encoded
// queries. Special schemes (http, https, ws, wss, ftp, file) get an authority with a host made ASCII
// through IDNA; every other scheme keeps its path opaque and has an opaque ("null") origin.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::lib {

struct Url {
  std::string scheme;             // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;               // lower-case ASCII; empty when the URL has none
  std::optional<int> port;        // absent when not given or equal to the scheme's default
  std::string path;               // "/..." for special schemes, the opaque rest otherwise
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool special = false;

  // The ASCII serialisation of the origin: scheme://host[:port], or "null" for an opaque origin.
  std::string origin() const;
  // The whole URL as text again.
  std::string href() const;
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<Url> parse_url(std::string_view text);

// Resolves `reference` against `base` (absolute or relative reference).
std::optional<Url> resolve_url(const Url& base, std::string_view reference);

// The scheme's default port, or -1.
int default_port(std::string_view scheme);

// Name/value pairs of an application/x-www-form-urlencoded text ("+" is a blank, percent escapes decoded,
// invalid UTF-8 replaced by U+FFFD).
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace app::lib
