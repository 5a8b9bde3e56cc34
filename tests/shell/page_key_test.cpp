// The key of a page load: handed once to the page's main frame, required on every call, renewed with
// every load.

#include "shell/webview/page_key.hpp"

#include <gtest/gtest.h>

namespace app::shell::webview {
namespace {

TEST(PageKey, HandedOnceToTheMainFrameAndRequiredOnEveryCall) {
  PageKey page;
  EXPECT_EQ(page.hand_out(7), std::nullopt) << "no page yet";
  page.page_loaded(7);
  EXPECT_EQ(page.accept(7, ""), std::nullopt) << "nothing before the key is handed out";
  EXPECT_EQ(page.current(), std::nullopt) << "no events before the key is handed out";
  EXPECT_EQ(page.hand_out(8), std::nullopt) << "a book frame's context asks";
  auto key = page.hand_out(7);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(page.hand_out(7), std::nullopt) << "a second hello gets nothing";

  const std::string upper = [&] {
    std::string s = *key;
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  const std::vector<std::pair<std::int64_t, std::string>> refused = {
      {8, *key}, {-1, *key}, {7, ""}, {7, key->substr(1)}, {7, *key + "0"}, {7, random_key()},
  };
  for (const auto& [context, sent] : refused) EXPECT_EQ(page.accept(context, sent), std::nullopt) << context << " " << sent;
  if (upper != *key) {
    EXPECT_EQ(page.accept(7, upper), std::nullopt);
  }
  EXPECT_EQ(page.accept(7, *key), key);
  EXPECT_EQ(page.current(), (std::pair<std::int64_t, std::string>{7, *key}));

  // A reload: the old context and its key are done with; the new load gets a new key.
  page.page_gone(8);
  EXPECT_EQ(page.accept(7, *key), key) << "another context going away changes nothing";
  page.page_loaded(9);
  EXPECT_EQ(page.accept(7, *key), std::nullopt);
  auto next = page.hand_out(9);
  ASSERT_TRUE(next);
  EXPECT_NE(*next, *key);
  EXPECT_EQ(page.accept(9, *key), std::nullopt);
  page.page_gone(-1);
  EXPECT_EQ(page.accept(9, *next), std::nullopt);
  EXPECT_EQ(page.current(), std::nullopt);
}

}  // namespace
}  // namespace app::shell::webview
