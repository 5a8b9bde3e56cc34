/*
 * Parses URL texts into normalised parts much as browsers do, writes them back, resolves
 * references against a base and splits form-encoded queries. parse_url cuts the text in a fixed
 * order, fragment, authority, query, path, and gives each part to a helper that checks or
 * percent-encodes it. Schemes in a small table count as special: they have default ports, accept
 * "\" as a slash and get stricter host rules. resolve_url mostly builds a new text from the base
 * and runs it through parse_url again, so its results are normalised in the same way.
 */
#include "lib/net/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <cstdlib>

#include "lib/net/http/http_client.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace app::lib {
namespace {

struct SchemePort {
  std::string_view scheme;
  int port;
};
// The -1 for file is also what default_port gives for an unknown scheme. parse_port never yields
// it, so it matches no written port.
constexpr std::array kSpecialSchemes{SchemePort{"http", 80}, SchemePort{"https", 443}, SchemePort{"ws", 80},
                                     SchemePort{"wss", 443}, SchemePort{"ftp", 21},    SchemePort{"file", -1}};

bool is_special(std::string_view scheme) {
  return std::ranges::any_of(kSpecialSchemes, [&](const SchemePort& s) { return s.scheme == scheme; });
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
using pubcore::text::ascii_lower;

// Leading and trailing C0 controls and blanks go; tabs and line breaks go everywhere.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

enum class EncodeSet { Path, Query, SpecialQuery, Fragment, Userinfo, C0 };

// "%" is in none of the sets, so existing escapes survive: "%20" stays "%20" and does not become
// "%2520". Bytes from 0x7f up are encoded one by one, so "é" in UTF-8 becomes "%C3%A9".
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c >= 0x7f) return true;
  auto in = [c](std::string_view chars) { return chars.find(char(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return in(" \"<>`");
    case EncodeSet::Query: return in(" \"#<>");
    case EncodeSet::SpecialQuery: return in(" \"#<>'");
    case EncodeSet::Path: return in(" \"#<>?`{}");
    case EncodeSet::Userinfo: return in(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

std::string encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// One IPv4 part: decimal, 0x hexadecimal or 0-prefixed octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    base = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    base = 8;
  }
  // A bare "0x" counts as zero. A single "0" has not lost its digit, since the octal branch needs
  // two characters.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    // 99 is above every base, so a character that is no digit fails the next test, as does the 8
    // in "08".
    int digit = is_digit(c) ? c - '0' : (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') ? ascii_lower(c) - 'a' + 10 : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Stopping here keeps the 64-bit value from overflowing on long input. The returned 2^32 is
    // above every limit in parse_ipv4.
    if (value > 0xffffffffull) return 0x100000000ull;  // too large; caught below
  }
  return value;
}

// Decides whether a host must be an IPv4 address. Only the last label counts, after one trailing
// dot is dropped: "foo.0x1" is then refused by parse_ipv4 instead of passing as a name.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (last.empty()) return false;
  // Needed beside ipv4_number, which rejects "09" as octal; all-digit labels must still count as
  // numbers.
  if (std::ranges::all_of(last, is_digit)) return true;
  return ipv4_number(last).has_value();
}

// Parses a dotted IPv4 host in any of the forms browsers accept; nothing when it is not valid.
std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // A trailing dot leaves one empty part at the end, which is allowed; an empty part elsewhere
  // makes ipv4_number fail.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the others leave: with three parts it must stay below
  // 65536, with one part below 2^32.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // "127.1" gives 1 + (127 << 24), written as 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Handles three kinds of host: bracketed, where only the characters are checked and letters are
// lower-cased; non-special, kept as written apart from encoding; and special, which is decoded,
// converted to ASCII, lower-cased and checked.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    for (char c : input.substr(1, input.size() - 2))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return std::nullopt;
    return ascii_lower(input);
  }
  if (!special) {
    for (char c : input)
      if (std::string_view(" #/<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
    return encode(input, EncodeSet::C0);
  }
  if (input.empty()) return std::nullopt;
  // Decoding comes before the checks, so an escaped delimiter is caught: "a%2Fb" becomes "a/b" and
  // is refused below.
  std::string decoded = pubcore::text::percent_decode(input);
  std::string ascii;
  if (std::ranges::any_of(decoded, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    char* out = nullptr;
    // Converts an international name to its ASCII "xn--" form. The library allocates the result,
    // so it is copied and then freed.
    if (idn2_to_ascii_8z(decoded.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK)
      return std::nullopt;
    ascii = out;
    idn2_free(out);
  } else {
    ascii = decoded;
  }
  ascii = ascii_lower(ascii);
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii)
    if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::nullopt;
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// An escaped dot counts as a dot, in either case, so "%2e%2E" climbs a level just as ".." does.
bool is_double_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Splits at "/" (and "\" for special schemes), drops "." and resolves "..".
std::string normalise_path(std::string_view path, bool special) {
  std::vector<std::string> segments;
  // Skips one leading separator. The 1 for an empty path is never used, because the next line
  // returns.
  size_t start = path.empty() || path[0] == '/' || (special && path[0] == '\\') ? 1 : 0;
  if (path.empty()) return special ? "/" : "";
  for (size_t i = start; i <= path.size(); ++i) {
    bool sep = i == path.size() || path[i] == '/' || (special && path[i] == '\\');
    if (!sep) continue;
    std::string_view segment = path.substr(start, i - start);
    bool last = i == path.size();
    if (is_double_dot(segment)) {
      // At the root there is nothing to remove, so surplus ".." segments are dropped.
      if (!segments.empty()) segments.pop_back();
      // A path that ends in a dot segment names a folder and keeps its final slash: "/a/b/.."
      // gives "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      // Empty segments are kept, so "/a//b" stays as it is.
      segments.push_back(encode(segment, EncodeSet::Path));
    }
    start = i + 1;
  }
  std::string out;
  for (auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

// Nothing means no port was written, as in "host:", and is accepted; -2 marks a bad port. Testing
// the range at each digit also keeps the int from overflowing.
std::optional<int> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -2;
    value = value * 10 + (c - '0');
    if (value > 65535) return -2;
  }
  return value;
}

}  // namespace

int default_port(std::string_view scheme) {
  for (auto& s : kSpecialSchemes)
    if (s.scheme == scheme) return s.port;
  return -1;
}

std::optional<Url> parse_url(std::string_view text) {
  std::string input = clean_input(text);
  std::string_view rest = input;
  auto colon = rest.find(':');
  // A scheme is required, so relative references fail here. "localhost:8080" does pass, with
  // "localhost" as its scheme and "8080" as its path.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest[0])) return std::nullopt;
  Url url;
  for (char c : rest.substr(0, colon)) {
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    url.scheme += ascii_lower(c);
  }
  rest.remove_prefix(colon + 1);
  url.special = is_special(url.scheme);

  // The fragment goes first, because a "?" after the "#" belongs to it.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  auto take_query = [&] {
    if (auto q = rest.find('?'); q != std::string_view::npos) {
      url.query = encode(rest.substr(q + 1), url.special ? EncodeSet::SpecialQuery : EncodeSet::Query);
      rest = rest.substr(0, q);
    }
  };

  auto is_slash = [&](char c) { return c == '/' || (url.special && c == '\\'); };
  bool has_authority = url.special ? url.scheme != "file" || rest.starts_with("//")
                                   : rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  if (!has_authority) {
    take_query();
    if (url.scheme == "file" || rest.starts_with("/")) url.path = normalise_path(rest, url.special);
    else url.path = encode(rest, EncodeSet::C0);  // opaque path
    return url;
  }
  if (url.scheme == "file") rest.remove_prefix(2);  // exactly "//": a third slash begins the path
  else
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?') ++end;
  std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);
  take_query();

  // The last "@" ends the user part, so "a@b@h" has the user "a%40b" and the host "h". The first
  // ":" before it starts the password.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    auto sep = userinfo.find(':');
    url.username = encode(userinfo.substr(0, sep), EncodeSet::Userinfo);
    if (sep != std::string_view::npos) url.password = encode(userinfo.substr(sep + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
  }
  std::string_view host_text = authority;
  auto bracket = authority.rfind(']');
  auto port_colon = authority.rfind(':');
  // A colon counts as the port mark only after the closing bracket, which leaves the colons inside
  // "[::1]" alone.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    auto port = parse_port(authority.substr(port_colon + 1));
    if (port && *port < 0) return std::nullopt;
    if (port && *port != default_port(url.scheme)) url.port = port;
    host_text = authority.substr(0, port_colon);
  }
  if (url.scheme == "file" && host_text.empty()) {
    url.host.clear();
  } else if (host_text.empty() && !url.special) {
    if (!authority.empty()) return std::nullopt;
  } else {
    auto host = parse_host(host_text, url.special);
    if (!host) return std::nullopt;
    url.host = *host;
    if (url.host == "localhost" && url.scheme == "file") url.host.clear();
  }
  url.path = rest.empty() && !url.special ? "" : normalise_path(rest, url.special);
  return url;
}

std::string Url::origin() const {
  if (scheme == "blob" && !host.empty()) return "null";
  if (!special || scheme == "file") {
    if (scheme == "blob") {
      if (auto inner = parse_url(path); inner && http::is_http_scheme(inner->scheme))
        return inner->origin();
    }
    return "null";
  }
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  bool authority = special || !host.empty();
  if (authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  std::string ref = clean_input(reference);
  if (auto absolute = parse_url(ref)) return absolute;
  // A base with an opaque path, such as "mailto:a", has no folder to resolve against and accepts
  // only a fragment.
  if (!base.special && !base.path.starts_with("/") && !(ref.starts_with("#"))) return std::nullopt;
  auto is_slash = [&](char c) { return c == '/' || (base.special && c == '\\'); };
  std::string prefix = base.scheme + ":";
  Url copy = base;
  copy.fragment.reset();
  if (ref.size() >= 2 && is_slash(ref[0]) && is_slash(ref[1])) return parse_url(prefix + ref);
  copy.query.reset();
  std::string authority = copy.href();
  // Cutting the path's length off the end leaves scheme and authority. This works only because
  // fragment and query were reset above, which makes the path the last part of href.
  authority = authority.substr(0, authority.size() - copy.path.size());
  // An empty reference is the base itself, query included, without its fragment.
  if (ref.empty()) {
    Url same = base;
    same.fragment.reset();
    return same;
  }
  if (ref[0] == '#') {
    Url same = base;
    same.fragment = encode(ref.substr(1), EncodeSet::Fragment);
    return same;
  }
  if (ref[0] == '?') return parse_url(authority + base.path + ref);
  if (is_slash(ref[0])) return parse_url(authority + ref);
  std::string dir = base.path.substr(0, base.path.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  return parse_url(authority + dir + ref);
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view part) {
    std::string plus(part);
    // Pluses become blanks before percent-decoding, so an escaped "%2B" still ends up as a real
    // plus.
    std::ranges::replace(plus, '+', ' ');
    return pubcore::text::lossy_utf8(pubcore::text::percent_decode(plus));
  };
  size_t start = 0;
  for (size_t i = 0; i <= query.size(); ++i) {
    if (i != query.size() && query[i] != '&') continue;
    std::string_view piece = query.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives a with the value "b=c". A piece without one gets
    // an empty value, and empty pieces, as in "a&&b", are skipped.
    auto eq = piece.find('=');
    pairs.emplace_back(decode(piece.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
  }
  return pairs;
}

}  // namespace app::lib
