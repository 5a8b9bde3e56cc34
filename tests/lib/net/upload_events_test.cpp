// The usage-event upload against a loopback endpoint.

#include "lib/net/upload_events.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "loopback_server.hpp"

namespace app::lib {
namespace {

// The address is built as plain text: trailing slashes are cut and /events is appended. Nothing is
// parsed, so a query stays in the middle (?q=1/events) and a value made only of slashes shrinks to
// /events, which fails later, when it is posted to.
TEST(UploadEvents, AddressFromTrackServer) {
  EXPECT_EQ(upload_events_address(std::nullopt).error(), "TRACK_SERVER 미설정");
  EXPECT_EQ(upload_events_address(std::string("")).error(), "TRACK_SERVER 미설정");
  EXPECT_EQ(*upload_events_address(std::string("https://t.example//")), "https://t.example/events");
  EXPECT_EQ(*upload_events_address(std::string("https://t.example/base/")), "https://t.example/base/events");
  EXPECT_EQ(*upload_events_address(std::string("https://t.example/?q=1")), "https://t.example/?q=1/events");
  EXPECT_EQ(*upload_events_address(std::string("///")), "/events");
}

TEST(UploadEvents, PostsTheBatchUnchangedAndJudgesTheStatus) {
  std::mutex mutex;
  std::vector<vv_test::HttpRequest> seen;
  int status = 204;
  vv_test::LoopbackServer server([&](const vv_test::HttpRequest& request, vv_test::Connection& connection) {
    // The handler shares seen and status with the test body. The test must not hold this lock
    // while calling post_events, since the handler needs it before it can answer.
    std::lock_guard lock(mutex);
    seen.push_back(request);
    connection.respond(status, status == 204 ? "" : "no");
  });
  const std::string batch = "{\"events\":[{\"n\":\"열기\"}],\"iid\":\"x\"}\n";
  // The doubled slash must be trimmed, or the server would not see /events as the target.
  auto address = upload_events_address(server.url("//"));
  ASSERT_TRUE(address);
  ASSERT_TRUE(post_events(*address, batch)) << "204 is a success";
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/events");
    EXPECT_EQ(seen[0].body, batch);
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
  }
  for (auto [code, text] : std::initializer_list<std::pair<int, const char*>>{
           {404, "HTTP 404 Not Found"}, {500, "HTTP 500 Internal Server Error"}, {599, "HTTP 599 <unknown status code>"}}) {
    {
      std::lock_guard lock(mutex);
      status = code;
    }
    // Any of these statuses is a failure whose text is built from the status alone; the body "no"
    // does not appear in it.
    auto sent = post_events(*address, batch);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), text);
  }
}

TEST(UploadEvents, UnusableAddressesFailWithTheClientsText) {
  // An address without a scheme and host fails as an ordinary error result, with a text that can
  // be logged.
  auto relative = post_events("/events", "{}");
  ASSERT_FALSE(relative);
  EXPECT_FALSE(relative.error().empty());
  auto file = post_events("file:///etc/passwd/events", "{}");
  ASSERT_FALSE(file) << "only http and https are spoken";
}

}  // namespace
}  // namespace app::lib
