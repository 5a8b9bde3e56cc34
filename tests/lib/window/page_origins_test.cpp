// Which origins the window may show, and which navigations the guard lets through.

#include "lib/window/page_origins.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "lib/base/log.hpp"

namespace app::lib {
namespace {

TEST(PageOrigins, ListIsMadeFromTheSourceText) {
  EXPECT_EQ(page_origin_list("https://a.example, https://B.example:8443/path\r\nhttps://c.example:443\r\na.example,,"),
            (std::vector<std::string>{"https://a.example", "https://b.example:8443", "https://c.example"}));
  EXPECT_TRUE(page_origin_list("").empty());
  // The first argument wins whenever it is set, even to an empty string; only nullopt falls back
  // to the second, whose items are joined with spaces.
  EXPECT_EQ(page_origin_source(std::string(""), std::vector<std::string>{"https://x.example"}), "");
  EXPECT_EQ(page_origin_source(std::nullopt, std::vector<std::string>{"https://x.example", "https://y.example"}),
            "https://x.example https://y.example");
  EXPECT_EQ(page_origin_source(std::nullopt, std::nullopt), "");
}

TEST(PageOrigins, AllowsOnlyListedHttpOrigins) {
  auto list = page_origin_list("https://a.example https://b.example:8443/path");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://a.example/x", true},   {"https://b.example:8443/", true}, {"https://A.EXAMPLE:443/y?z", true},
      {"http://a.example/x", false},   {"https://b.example/", false},     {"https://c.example/", false},
      {"ftp://a.example/", false},     {"not a url", false},              {"data:text/html,x", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(page_origin_allowed(url, list), allowed) << url;
  // An empty list refuses everything; it does not mean that there is no restriction.
  EXPECT_FALSE(page_origin_allowed("https://a.example/", {}));
}

TEST(PageOrigins, EnvironmentReplacesTheConfigurationEvenWhenEmpty) {
  ::setenv("PAGE_ORIGINS", "https://env.example", 1);
  EXPECT_TRUE(page_origin_allowed("https://env.example/page"));
  ::setenv("PAGE_ORIGINS", "", 1);
  // The variable changed within one process, so a list cached at the first call would fail here.
  EXPECT_FALSE(page_origin_allowed("https://env.example/page"));
  ::unsetenv("PAGE_ORIGINS");
}

TEST(Navigation, RulesByScheme) {
  // The list check is passed in as a function, which keeps this test independent of PAGE_ORIGINS.
  // The rows for a.example and evil.example show its answer deciding for ordinary web addresses.
  auto only_a = [](std::string_view url) { return page_origin_allowed(url, {"https://a.example"}); };
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://app.localhost/index.html", true},
      {"https://app.localhost:9/x", true},
      {"http://epub.localhost/", true},
      {"https://epub.localhost:1234/", true},
      {"data:text/html,x", true},
      {"blob:http://app.localhost/1", true},
      {"about:blank", true},
      {"epub://localhost/x", true},
      {"app://localhost/index.html", true},
      {"https://a.example/page", true},
      {"https://evil.example/", false},
      {"http://localhost/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://a.example/", false},
  };
  for (const auto& [text, allowed] : cases) {
    auto url = parse_url(text);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(navigation_allowed(*url, only_a), allowed) << text;
  }
}

// Exact means plain http on the default port: epub.localhost:80 is the program's own, but https or
// port 8080 is not, although navigation_allowed accepts such addresses for the window. Frames are
// stricter in another way too: data:text/html,x passes above and is refused here, while blob: and
// about: addresses pass without being an own origin.
TEST(Navigation, OwnOriginsAreExactAndFramesStayOnThem) {
  const std::vector<std::tuple<std::string, OwnOrigin, bool>> cases = {
      // URL, which of the program's origins it is on, whether a frame of the page may show it
      {"http://app.localhost/index.html", OwnOrigin::App, true},
      {"http://epub.localhost/t/OEBPS/ch1.xhtml", OwnOrigin::Epub, true},
      {"http://epub.localhost:80/t/x", OwnOrigin::Epub, true},
      {"https://epub.localhost/t/x", OwnOrigin::None, false},
      {"http://epub.localhost:8080/t/x", OwnOrigin::None, false},
      {"https://app.localhost/", OwnOrigin::None, false},
      {"http://other.localhost/", OwnOrigin::None, false},
      {"blob:http://app.localhost/0b2c", OwnOrigin::None, true},
      {"about:blank", OwnOrigin::None, true},
      {"about:srcdoc", OwnOrigin::None, true},
      {"data:text/html,x", OwnOrigin::None, false},
      {"http://example.invalid/", OwnOrigin::None, false},
      {"http://127.0.0.1:8080/", OwnOrigin::None, false},
  };
  for (const auto& [text, own, frame] : cases) {
    auto url = parse_url(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(own_origin(*url), own) << text;
    EXPECT_EQ(frame_navigation_guard(text), frame) << text;
  }
  // Scheme and port play no part here, only how the host name ends.
  EXPECT_TRUE(is_local_name(*parse_url("https://epub.localhost:1/")));
  EXPECT_TRUE(is_local_name(*parse_url("http://localhost/")));
  EXPECT_FALSE(is_local_name(*parse_url("http://localhost.example/")));
}

TEST(Navigation, GuardLogsEachRefusalWithTheFullUrl) {
  std::vector<std::string> lines;
  set_log_sink([&](LogLevel level, std::string_view target, std::string_view message) {
    if (level == LogLevel::Warn) lines.push_back(std::string(target) + " " + std::string(message));
  });
  ::setenv("PAGE_ORIGINS", "", 1);
  EXPECT_FALSE(navigation_guard("https://evil.example/a?b"));
  EXPECT_TRUE(navigation_guard("http://app.localhost/"));
  ::unsetenv("PAGE_ORIGINS");
  // The sink refers to the local vector, so it has to be removed before the test returns.
  set_log_sink(nullptr);
  // Comparing the whole list also shows that the allowed navigation logged no warning.
  EXPECT_EQ(lines, (std::vector<std::string>{"app_lib 이동 거부(허용 목록 밖): https://evil.example/a?b"}));
}

}  // namespace
}  // namespace app::lib
