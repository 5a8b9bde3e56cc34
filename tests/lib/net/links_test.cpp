/*
 * Follows a deep link from its text to the place where the application receives it.
 * parse_deep_link turns the text into a manifest or page target. At start, initial_page and then
 * initial_deep_link hand over the target found in the current links or the arguments, while links
 * from a second instance pass through DeepLinks and handle_open_urls and become events. Events
 * flow only after initial_deep_link has marked the links ready, so the order of these calls
 * matters. Page links are also checked against the origins in PAGE_ORIGINS.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/library/open_errors.hpp"
#include "lib/net/deep_links.hpp"
#include "lib/net/links.hpp"
#include "support/fake_app.hpp"

using namespace app::lib;
using test_support::FakeApp;
using test_support::TempDir;

namespace {

// An empty expected value means the text is not a usable deep link.
struct LinkCase {
  const char* text;
  std::optional<LinkTarget> expected;
};

// The ready flag, the stored open error and the environment variable outlive a single test, so
// each one starts by resetting them.
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_links_ready_for_tests();
    // Two origins, separated by a comma and a space, the second with a port. Later tests accept
    // pages from both, so the space must not become part of the origin.
    setenv("PAGE_ORIGINS", "https://allowed.example, http://local.test:8080", 1);
    take_open_error();
  }
  void TearDown() override { unsetenv("PAGE_ORIGINS"); }
};

}  // namespace

TEST_F(Links, ParseTable) {
  const LinkCase cases[] = {
      {"vortaviewer://open?url=https://h/m.json", ManifestLink{"https://h/m.json"}},
      {"VORTAVIEWER://open?manifest=https%3A%2F%2Fh%2Fm.json", ManifestLink{"https://h/m.json"}},
      {"vortaviewer://x?page=&url=https://h/m", ManifestLink{"https://h/m"}},
      {"vortaviewer://x?url=https://h/m&page=https://p/", PageLink{"https://p/"}},
      {"vortaviewer://x?manifest=&url=https://h/b&manifest=https://h/c", ManifestLink{"https://h/b"}},
      {"vortaviewer://x?manifest=https://h/a&url=https://h/b", ManifestLink{"https://h/a"}},
      {"vortaviewer://x?loc=12&url=https://h/m", ManifestLink{"https://h/m#12"}},
      {"vortaviewer://x?url=https://h/m%23frag&loc=ch2.html%23p3", ManifestLink{"https://h/m#ch2.html#p3"}},
      {"vortaviewer://x?url=https://h/m%23frag&loc=", ManifestLink{"https://h/m#frag"}},
      {"vortaviewer://x?url=not+a+url", ManifestLink{"not a url"}},
      {"vortaviewer://x?%70age=https://p/", PageLink{"https://p/"}},
      {"vortaviewer://x?loc=3", std::nullopt},
      {"vortaviewer://x", std::nullopt},
      {"https://h/?url=https://h/m", std::nullopt},
      {"/usr/bin/vortaviewer", std::nullopt},
      {"--nofocus", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_deep_link(c.text), c.expected) << c.text;
}

TEST_F(Links, WithLocationReplacesAFragment) {
  EXPECT_EQ(with_location("https://h/m", std::nullopt), "https://h/m");
  EXPECT_EQ(with_location("https://h/m#old", std::string("5")), "https://h/m#5");
}

TEST_F(Links, StartCommandsReadCurrentLinksThenArguments) {
  // Started with the switch and a link: the facility holds nothing, the arguments still give the link.
  TempDir app_dir;
  FakeApp app(app_dir.path(), {"/usr/bin/vortaviewer", "--nofocus", "vortaviewer://o?url=https://h/m.json&loc=7"});
  app.states().manage<DeepLinks>(app.args());
  EXPECT_FALSE(app.states().get<DeepLinks>().current_links());
  // Asking for the page finds a manifest link, returns nothing and leaves the ready flag down.
  // Only the next call, for the deep link, raises it.
  EXPECT_EQ(initial_page(app), std::nullopt);
  EXPECT_FALSE(links_ready());
  EXPECT_EQ(initial_deep_link(app), "https://h/m.json#7");
  EXPECT_TRUE(links_ready());
}

TEST_F(Links, PageLinkAtStartIsTestedOnceAgainstTheOrigins) {
  TempDir allowed_dir;
  // The page address carries its own unescaped query. The ?b=1 has to stay part of the value and
  // must not be read as a parameter of the link.
  FakeApp allowed(allowed_dir.path(), {"/p", "vortaviewer://o?page=https://allowed.example/a?b=1"});
  allowed.states().manage<DeepLinks>(allowed.args());
  EXPECT_EQ(initial_page(allowed), "https://allowed.example/a?b=1");
  EXPECT_EQ(initial_deep_link(allowed), std::nullopt);

  TempDir refused_dir;
  FakeApp refused(refused_dir.path(), {"/p", "vortaviewer://o?page=https://evil.example/"});
  refused.states().manage<DeepLinks>(refused.args());
  EXPECT_EQ(initial_page(refused), std::nullopt);
  EXPECT_EQ(initial_deep_link(refused), std::nullopt);
  auto events = refused.events();
  // Both start commands have run by now, yet there is one event: the refused page is reported by
  // the first and not again by the second.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "open-error");
  EXPECT_EQ(events[0].payload["userMessage"], "로딩 실패 : 열 수 없는 링크 주소입니다.");
  EXPECT_EQ(events[0].payload["detail"], "page 딥링크 거부: https://evil.example/");
  // The same payload is also kept for collection, so a listener that missed the event can still
  // get the error.
  EXPECT_EQ(take_open_error(), events[0].payload);
}

TEST_F(Links, ManifestInCurrentLinksSendsInitialPageToTheArguments) {
  TempDir app_dir;
  FakeApp app(app_dir.path(), {"/p", "vortaviewer://o?url=https://h/m"});
  app.states().manage<DeepLinks>(app.args());
  EXPECT_EQ(initial_page(app), std::nullopt);
  // The manifest link that initial_page passed over is still there for this call.
  EXPECT_EQ(initial_deep_link(app), "https://h/m");
}

TEST_F(Links, LaterLinksBecomeEventsOnlyOnceReady) {
  TempDir dir;
  FakeApp app(dir.path());
  auto& links = app.states().manage<DeepLinks>(app.args());
  // Connects the link facility to the handler that emits events. Without this subscription the
  // second-instance calls below would produce none.
  links.subscribe([&](const std::string& payload) { handle_open_urls(app, payload); });

  on_second_instance(app, {"/p", "vortaviewer://o?url=https://h/early"}, "/tmp");
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(app.focus_requests, 1);
  // The early link is not delivered as an event, but it became the current link.
  EXPECT_EQ(initial_deep_link(app), "https://h/early");

  on_second_instance(app, {"/p", "vortaviewer://o?manifest=https://h/late&loc=3"}, "/tmp");
  on_second_instance(app, {"/p", "vortaviewer://o?page=https://allowed.example/x"}, "/tmp");
  on_second_instance(app, {"/p", "vortaviewer://o?page=http://local.test:8080/"}, "/tmp");
  // A switch beside the link makes three arguments, and such a call yields no event. It still asks
  // for focus, which is why five calls give five focus requests but only three events.
  on_second_instance(app, {"/p", "--nofocus", "vortaviewer://o?url=https://h/two-args"}, "/tmp");
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"open-manifest", "https://h/late#3"}, {"open-page", "https://allowed.example/x"}, {"open-page", "http://local.test:8080/"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].name, expected[i].first);
    EXPECT_EQ(events[i].payload, expected[i].second);
  }
  EXPECT_EQ(app.focus_requests, 5);

  handle_open_urls(app, "{\"not\":\"an array\"}");
  // One element that is not a string spoils the whole array, so the valid link before it is not
  // delivered either.
  handle_open_urls(app, "[\"vortaviewer://o?url=a\", 5]");
  EXPECT_EQ(app.events().size(), 3u);
}

TEST_F(Links, NoFocusModeOfTheRunningInstanceKeepsTheWindowWhereItIs) {
  TempDir app_dir;
  FakeApp app(app_dir.path(), {"/p", "--nofocus"});
  app.states().manage<DeepLinks>(app.args());
  // Here the switch belongs to the running instance, and that is what suppresses focus. A switch
  // in the second instance's arguments does not. The link still becomes the current one.
  on_second_instance(app, {"/p", "vortaviewer://o?url=https://h/m"}, "/");
  EXPECT_EQ(app.focus_requests, 0);
  EXPECT_EQ(app.states().get<DeepLinks>().current_links(), std::vector<std::string>{"vortaviewer://o?url=https://h/m"});
}
