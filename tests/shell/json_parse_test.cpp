// Messages from the browser read the same through the fast parser as through nlohmann's own: the values,
// and which texts are refused.

#include "shell/webview/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app::shell::webview {
namespace {

using nlohmann::json;

// Equal values of the same kinds all the way down (dump() writes 1 for both a signed and an unsigned 1).
bool same(const json& a, const json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (const auto& [key, value] : a.items())
      if (!b.contains(key) || !same(value, b[key])) return false;
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  return a.dump() == b.dump();
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, ReadsWhatNlohmannReadsAndRefusesWhatItRefuses) {
  const std::string cases[] = {
      R"({"method":"Runtime.bindingCalled","params":{"name":"__vvInvoke","payload":"{\"id\":1,\"args\":{\"json\":\"[\\\"a\\\"]\"}}","executionContextId":3},"sessionId":"S"})",
      R"({"id":7,"result":{"a":[1,-2,3.5,1e300,-0.0,true,false,null,"\u00e9\ud83d\ude00\u0000"]}})",
      R"({"n":18446744073709551615,"m":-9223372036854775808,"big":123456789012345678901234567890})",
      R"({"k":1,"k":2})",
      R"(  {"spaces" : [ ] , "o" : { } }  )",
      "\"plain\"", "42", "null",
      nested(1500),                 // deeper than the fast parser goes
      "{\"bad\":\"\xff\"}",         // not UTF-8
      "{\"a\":1} trailing", "{\"a\":", "", "nul", "[1,]",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const json expected = json::parse(text, nullptr, false);
    const json got = parse_json(text);
    EXPECT_EQ(got.is_discarded(), expected.is_discarded());
    if (!expected.is_discarded()) {
      EXPECT_TRUE(same(got, expected)) << got.dump();
    }
  }
}

TEST(ParseJson, ALargeEscapedArgumentComesThroughWhole) {
  std::string record = "[";
  while (record.size() < (3u << 20)) record += R"({"a":"x\"y","b":"\\"},)";
  record.back() = ']';
  const std::string call = json{{"id", 1}, {"cmd", "annots_save"}, {"args", {{"json", record}}}}.dump();
  const std::string message = json{{"method", "Runtime.bindingCalled"}, {"params", {{"payload", call}}}}.dump();
  const json outer = parse_json(message);
  const json inner = parse_json(outer["params"]["payload"].get_ref<const std::string&>());
  EXPECT_EQ(inner["args"]["json"], record);
}

}  // namespace
}  // namespace app::shell::webview
