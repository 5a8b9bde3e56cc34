/*
 * Checks the string functions that turn an href into an entry name, join it to a folder, and find
 * a path's folder. Each test is a table of inputs and exact results.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/hrefs.hpp"

using namespace pubcore::model;

// Cutting comes before decoding, so "a%23b" keeps its decoded "#". Incomplete escapes stay as
// written, and bytes that are not UTF-8 become U+FFFD: in "%C3%28" only C3 is replaced.
TEST(CleanHref, CutsQueryAndFragmentThenDecodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"chapter%201.xhtml#p3", "chapter 1.xhtml"},
      {"a?b#c", "a"},
      {"a#b?c", "a"},
      {"a%ZZb", "a%ZZb"},
      {"a%2", "a%2"},
      {"%", "%"},
      {"%C3%28", "\xEF\xBF\xBD("},
      {"a%23b", "a#b"},
      {"a%3Fb%3f", "a?b?"},
      {"a+b", "a+b"},
      {"%ED%95%9C.xhtml", "\xED\x95\x9C.xhtml"},
      {"\xFF.html", "\xEF\xBF\xBD.html"},
      {"", ""},
      {"#only", ""},
  };
  for (const auto& [href, expected] : cases) EXPECT_EQ(clean_href(href), expected) << href;
}

// Surplus ".." steps stop at the root, a leading slash discards the base, and escapes and
// fragments are left alone.
TEST(ResolveHref, JoinsAgainstBaseFolder) {
  struct Case {
    std::string base, href, expected;
  };
  const std::vector<Case> cases = {
      {"OEBPS/Text", "../Images/a.png", "OEBPS/Images/a.png"},
      {"OEBPS", "/x/y.html", "x/y.html"},
      {"", "a/./b//c", "a/b/c"},
      {"a", "../../b", "b"},
      {"a/b", "", "a/b"},
      {"OEBPS", "ch1.xhtml#s2", "OEBPS/ch1.xhtml#s2"},
      {"OEBPS", "ch%201.xhtml", "OEBPS/ch%201.xhtml"},
      {"", "..", ""},
      {"a", "/", ""},
      // The base is taken as it stands; only the href's dots are interpreted.
      {"a/../b", "c", "a/../b/c"},
      {"a/", "c", "a//c"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_href(c.base, c.href), c.expected) << c.base << " + " << c.href;
}

TEST(ParentDir, TextBeforeLastSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OEBPS/text/ch1.xhtml", "OEBPS/text"},
      {"content.opf", ""},
      {"/content.opf", ""},
      {"a/", "a"},
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(parent_dir(path), expected) << path;
}
