// The --size and --nofocus switches.

#include "lib/window/window_switches.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace app::lib {
namespace {

// An empty size means that the arguments must yield no size at all, not a fallback.
struct SizeCase {
  std::vector<std::string> args;
  std::optional<std::pair<double, double>> size;
};

// The first --size settles the result: after --size=abc a later valid one is not tried, and a
// separate --size takes the next argument as its value, even --nofocus. Blanks around the numbers
// are trimmed, including U+00A0 and U+3000, and the separator may be x or X. Zero and negative
// numbers pass, so range checks belong to the caller.
TEST(WindowSize, FirstMatchOnlyAndStrictNumbers) {
  using P = std::pair<double, double>;
  const std::vector<SizeCase> cases = {
      {{"vv", "--size=1024x768"}, P{1024, 768}},
      {{"vv", "--size", " 1280 X 720 "}, P{1280, 720}},
      {{"vv", "--size=1e3x600"}, P{1000, 600}},
      {{"vv", "--size=+1.5x.5"}, P{1.5, 0.5}},
      {{"vv", "--size=-5x0"}, P{-5, 0}},
      {{"vv", "--size=\u00a0640\u3000x480"}, P{640, 480}},
      {{"vv", "--size=800x600x5"}, std::nullopt},
      {{"vv", "--size=800"}, std::nullopt},
      {{"vv", "--size="}, std::nullopt},
      {{"vv", "--size"}, std::nullopt},
      {{"vv", "--size=abc", "--size=1024x768"}, std::nullopt},
      {{"vv", "--size", "--nofocus"}, std::nullopt},
      {{"vv", "--SIZE=800x600"}, std::nullopt},
      {{"vv", "-size=800x600"}, std::nullopt},
      {{"vv", "--size=1.x2e"}, std::nullopt},
      {{"vv", "--size=0x10x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto size = window_size_arg(c.args);
    std::string label = c.args.back();
    ASSERT_EQ(size.has_value(), c.size.has_value()) << label;
    if (!size) continue;
    EXPECT_DOUBLE_EQ(size->width, c.size->first) << label;
    EXPECT_DOUBLE_EQ(size->height, c.size->second) << label;
  }
}

// Words for infinity and NaN are accepted in mixed case, and 1e999 overflows to infinity rather
// than being refused, so a returned size need not be finite.
TEST(WindowSize, WordsAndOverflow) {
  auto inf = parse_window_size("INF x 1e999");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(inf->width));
  EXPECT_TRUE(std::isinf(inf->height));
  auto nan = parse_window_size("nan x Infinity");
  ASSERT_TRUE(nan);
  // NaN is unequal even to itself, so an equality check could not be used.
  EXPECT_TRUE(std::isnan(nan->width));
  EXPECT_FALSE(parse_window_size("0x10 x 5"));
}

// The argument counts anywhere in the list, even right after --size, where the size parser would
// take it as a value. From the environment only the exact text 1 switches the mode on.
TEST(NoFocus, ExactArgumentOrExactEnvironmentValue) {
  const std::vector<std::tuple<std::vector<std::string>, std::optional<std::string>, bool>> cases = {
      {{"vv", "--nofocus"}, std::nullopt, true},
      {{"vv", "--size", "--nofocus"}, std::nullopt, true},
      {{"vv", "--nofocus=1"}, std::nullopt, false},
      {{"vv", "--NOFOCUS"}, std::nullopt, false},
      {{"vv"}, std::string("1"), true},
      {{"vv"}, std::string("true"), false},
      {{"vv"}, std::string("yes"), false},
      {{"vv"}, std::string(" 1"), false},
      {{"vv"}, std::string(""), false},
      {{"vv"}, std::nullopt, false},
  };
  for (const auto& [args, env, expected] : cases)
    EXPECT_EQ(nofocus_mode(args, env), expected) << args.back() << " " << env.value_or("<unset>");
}

}  // namespace
}  // namespace app::lib
