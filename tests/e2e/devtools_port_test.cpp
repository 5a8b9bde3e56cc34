// The browser's DevToolsActivePort is read only once it is whole: the browser creates it before it writes
// it, and a test that read it then got no session at all.

#include <gtest/gtest.h>

#include <fstream>

#include "support/program.hpp"

namespace {

TEST(DevToolsPortTest, AFileIsReadOnlyOnceBothLinesAreWhole) {
  vv_test::ProgramHome home;
  const auto file = home.path / "DevToolsActivePort";
  const std::string path = "/devtools/browser/a621a1af-6029-41de-9330-cf2736ef06b3";
  struct Case {
    std::string text;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"44765", false},
      {"44765\n", false},
      {"44765\n/devtools/browser/a621a1af-6029", false},
      {"x4765\n" + path, false},
      {"44765\n" + path, true},
      {"44765\n" + path + "\n", true},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::trunc) << c.text;
    // A deadline already passed: one reading, as the browser may have left the file at that moment.
    auto address = vv_test::devtools_address(file, std::chrono::steady_clock::now());
    ASSERT_EQ(address.has_value(), c.whole) << c.text;
    if (c.whole) EXPECT_EQ(*address, std::pair(44765, path)) << c.text;
  }
  EXPECT_FALSE(vv_test::devtools_address(home.path / "absent", std::chrono::steady_clock::now()));
}

}  // namespace
