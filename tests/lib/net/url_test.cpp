// The URL parser on the forms the program meets: origins, hosts, ports, paths, queries and links.

#include "lib/net/url.hpp"

#include <gtest/gtest.h>

namespace app::lib {
namespace {

// One input with its expected serialised form and origin. Origins that cannot be expressed as
// scheme, host and port are the text "null".
struct Case {
  std::string input;
  std::string href;    // "" when the text is not an absolute URL
  std::string origin;
};

TEST(Url, ParsesAndSerialises) {
  // The default port 443 is dropped while 8443 stays. In 0x7f.1 the first part is 127 and the last
  // fills the remaining three bytes, giving 127.0.0.1. A blob URL takes the origin of the URL
  // inside it. Port 99999 is beyond 65535, so that text is refused.
  const std::vector<Case> cases = {
      {"https://A.Example:443/x", "https://a.example/x", "https://a.example"},
      {"https://b.example:8443/path?q=1#f", "https://b.example:8443/path?q=1#f", "https://b.example:8443"},
      {"http://app.localhost/index.html", "http://app.localhost/index.html", "http://app.localhost"},
      {"HTTP://epub.localhost:1234/", "http://epub.localhost:1234/", "http://epub.localhost:1234"},
      {"https://a.example", "https://a.example/", "https://a.example"},
      {"  https://a.example/a/./b/../c \r\n", "https://a.example/a/c", "https://a.example"},
      {"https://a.example/a b", "https://a.example/a%20b", "https://a.example"},
      {"https://bücher.example/", "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example"},
      {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"https://[::1]:8080/", "https://[::1]:8080/", "https://[::1]:8080"},
      {"https:\\\\a.example\\x", "https://a.example/x", "https://a.example"},
      {"data:text/html,<b>x</b>", "data:text/html,<b>x</b>", "null"},
      {"about:blank", "about:blank", "null"},
      {"blob:http://app.localhost/uuid", "blob:http://app.localhost/uuid", "http://app.localhost"},
      {"file:///etc/passwd", "file:///etc/passwd", "null"},
      {"vortaviewer://open?url=https%3A%2F%2Fa.example%2Fm.json", "vortaviewer://open?url=https%3A%2F%2Fa.example%2Fm.json",
       "null"},
      {"a.example", "", ""},
      {"", "", ""},
      {"https://", "", ""},
      {"https://a.example:99999/", "", ""},
      {"https://a b.example/", "", ""},
      {"1http://x/", "", ""},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    // Refused inputs have nothing to serialise, so the loop moves on before url is dereferenced.
    if (c.href.empty()) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, ResolvesReferences) {
  // The base has a file name and a query to show what a reference replaces. book.epub takes the
  // place of manifest.json and drops ?x=1, while ?y=2 keeps the path and replaces just the query.
  // A reference starting with // keeps only the scheme.
  auto base = parse_url("https://a.example/pub/m/manifest.json?x=1");
  ASSERT_TRUE(base);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"book.epub", "https://a.example/pub/m/book.epub"},
      {"../book.epub", "https://a.example/pub/book.epub"},
      {"/root.epub", "https://a.example/root.epub"},
      {"//cdn.example/b.epub", "https://cdn.example/b.epub"},
      {"?y=2", "https://a.example/pub/m/manifest.json?y=2"},
      {"http://other.example/", "http://other.example/"},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = resolve_url(*base, reference);
    ASSERT_TRUE(resolved) << reference;
    EXPECT_EQ(resolved->href(), expected) << reference;
  }
}

TEST(Url, FormPairsDecodeLikeAForm) {
  // The empty stretch between the two ampersands gives no pair, so six separated parts yield five
  // pairs. A name without an equals sign gets an empty value, and a plus becomes a space in names
  // as well as in values.
  auto pairs = form_pairs("url=https%3A%2F%2Fa.example%2Fm.json&loc=3&a+b=c+d&&empty&bad=%FF");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"url", "https://a.example/m.json"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"a b", "c d"}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"empty", ""}));
  // The byte FF is not valid UTF-8, so it is replaced by U+FFFD, whose UTF-8 form is these three
  // bytes.
  EXPECT_EQ(pairs[4].second, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace app::lib
