// Reading a large call argument that the page holds as a Blob, against a stand-in browser: a read the
// browser answers late (as on a busy machine) still arrives whole.

#include "shell/webview/blob_argument.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/base/base64.hpp"
#include "support/fake_devtools_peer.hpp"

namespace app::shell::webview {
namespace {

using Json = nlohmann::json;

TEST(BlobArgumentTest, AReadAnsweredAfterTheOrdinaryLimitStillArrives) {
  FakeBrowser browser;
  auto [to_browser, from_browser] = make_pipes(browser);
  DevToolsClient client(to_browser, from_browser, nullptr, nullptr, nullptr);
  std::promise<std::expected<std::string, std::string>> read;
  read_blob_argument(client, "S", 7, "blob()", 5,
                     [&](std::expected<std::string, std::string> r) { read.set_value(std::move(r)); });

  // The browser's side: the Blob, its handle, then the bytes, each answered as it is asked for.
  const auto asked = [&](const std::string& method) {
    Json message = Json::parse(browser.hear(), nullptr, false);
    EXPECT_EQ(message.value("method", ""), method) << message;
    return message.value("id", std::int64_t{0});
  };
  const auto answer = [&](std::int64_t id, const Json& result) {
    browser.say(Json({{"id", id}, {"sessionId", "S"}, {"result", result}}).dump());
  };
  answer(asked("Runtime.evaluate"), {{"result", {{"objectId", "o"}, {"className", "Blob"}}}});
  answer(asked("IO.resolveBlob"), {{"uuid", "u"}});
  asked("Runtime.releaseObject");
  const auto read_id = asked("IO.read");
  // The browser is busy: the bytes come after the ordinary limit of a call.
  std::this_thread::sleep_for(kCallBound + std::chrono::seconds(2));
  const std::string bytes = "hello";
  answer(read_id, {{"data", lib::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))},
                   {"base64Encoded", true},
                   {"eof", true}});

  auto got = read.get_future().get();
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, "hello");
}

}  // namespace
}  // namespace app::shell::webview
