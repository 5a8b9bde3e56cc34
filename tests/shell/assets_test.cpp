// Serving the page's own files: fallbacks, the content policy with script hashes, decoding and types.

#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/serve/content_policy.hpp"

namespace app::shell {

// Kept outside the unnamed namespace to have external linkage; a declaration inside would name a
// different function.
const AssetTable& test_assets();

namespace {

std::string body(const lib::EpubResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Unknown paths, with or without a trailing slash, give the index page with status 200 rather than
// 404, which lets the page handle its own routes. /about and /guide/ find their own HTML pages,
// and %2E is decoded to a dot before the lookup. XHTML gets no policy, unlike text/html.
TEST(Assets, ServesFilesWithFittingTypesAndPolicyOnlyOnHtml) {
  struct Case {
    std::string path, type, body_start;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", "<!doctype html>\n<html><head><title>t</title>", true},
      {"", "text/html; charset=utf-8", "<!doctype html>\n<html><head><title>t</title>", true},
      {"/no/such/file", "text/html; charset=utf-8", "<!doctype html>\n<html><head><title>t</title>", true},
      {"/no/such/dir/", "text/html; charset=utf-8", "<!doctype html>\n<html><head><title>t</title>", true},
      {"/assets/main.js", "text/javascript", "export const a = 1;", false},
      {"/assets/worker.mjs", "text/javascript", "self.onmessage", false},
      {"/assets/style.css", "text/css", "body {", false},
      {"/brand/company%2Esvg", "image/svg+xml", "<svg", false},
      {"/rtl/chapter1.xhtml", "application/xhtml+xml", "<?xml", false},
      {"/about", "text/html; charset=utf-8", "<!doctype html><title>about</title>", true},
      {"/guide/", "text/html; charset=utf-8", "<!doctype html><title>guide</title>", true},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(test_assets(), c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.type) << c.path;
    EXPECT_TRUE(body(r).starts_with(c.body_start)) << c.path << ": " << body(r);
    EXPECT_EQ(r.header("Content-Security-Policy").has_value(), c.policy) << c.path;
  }
}

TEST(Assets, PolicyListsEveryScriptHashAndTheInlineOnes) {
  // The third argument fixes the nonce, so the end of the directive can be compared as text.
  auto policy = serve_asset(test_assets(), "/index.html", "n0nce").header("Content-Security-Policy").value_or("");
  auto script_src = policy.substr(policy.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  // 4 script files (two identical, each keeps its entry), the page's one inline script and the nonce.
  EXPECT_TRUE(script_src.starts_with("script-src 'self' 'sha256-")) << script_src;
  EXPECT_TRUE(script_src.ends_with(" 'nonce-n0nce'")) << script_src;
  // Each quoted source has two quote marks: 'self', four file hashes, one inline hash and the
  // nonce make 7 sources and 14 marks.
  EXPECT_EQ(std::ranges::count(script_src, '\''), 2 * 7) << script_src;
  // Digests are taken after CR LF became LF: main.js, and the page's inline script.
  EXPECT_NE(script_src.find("'sha256-+/vPFSKA9EkyTetR9gdo2NqGpHhxWikp6ipd4xasw7M='"), std::string::npos);
  // Both digests depend on the exact text of the fixtures, so an edit to main.js or the inline
  // script needs new values here.
  EXPECT_NE(script_src.find("'sha256-boNiD6k1M1lalFeOVKnpd8s9V9Vyi4QF8Ppp8kW06os='"), std::string::npos);
  EXPECT_NE(policy.find("default-src 'self' blob: data: epub: http: https: ws: wss:"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' blob: data: epub: http: https:"), std::string::npos);
}

// A book's chapter frames are blob: documents of the page and inherit its policy: no blob: address may
// run as a script there, only the scripts that carry the page load's nonce.
TEST(Assets, EveryLoadOfThePageGetsItsOwnNonceAndNoBlobScripts) {
  const auto first = serve_asset(test_assets(), "/index.html");
  const auto second = serve_asset(test_assets(), "/");
  const auto nonce_of = [](const lib::EpubResponse& r) {
    const auto policy = r.header("Content-Security-Policy").value_or("");
    const auto at = policy.find("'nonce-");
    // Skips the 7 characters of 'nonce- and stops at the closing quote: with at = 10 and that
    // quote at 81, the length is 81 - 10 - 7 = 64.
    return at == std::string::npos ? std::string() : policy.substr(at + 7, policy.find('\'', at + 7) - at - 7);
  };
  const std::string one = nonce_of(first);
  EXPECT_EQ(one.size(), 64u);
  EXPECT_NE(one, nonce_of(second));
  // Hashes are appended to the sources already in script-src, so a blob: left at the end of them
  // would stand right before the first hash.
  EXPECT_EQ(first.header("Content-Security-Policy").value_or("").find("blob: 'sha"), std::string::npos);
  const std::string html = body(first);
  EXPECT_EQ(html.find(lib::kScriptNoncePlaceholder), std::string::npos) << html;
  // The markup has to carry the same nonce as the header, or the browser would not accept it for
  // these scripts.
  EXPECT_NE(html.find("<meta property=\"csp-nonce\" nonce=\"" + one + "\">"), std::string::npos) << html;
  EXPECT_NE(html.find("src=\"/assets/main.js\" nonce=\"" + one + "\""), std::string::npos) << html;
  // Files that are not pages are sent as they are.
  EXPECT_FALSE(serve_asset(test_assets(), "/assets/main.js").header("Content-Security-Policy"));
}

// Equal lookups alone would also pass with two separate copies, so the stored streams are compared
// as well.
TEST(Assets, IdenticalFilesShareOneStream) {
  const auto& table = test_assets();
  auto one = std::ranges::find(table.entries, std::string_view("/assets/before-one.js"), &AssetEntry::path);
  auto two = std::ranges::find(table.entries, std::string_view("/assets/before-two.js"), &AssetEntry::path);
  ASSERT_NE(one, table.entries.end());
  ASSERT_NE(two, table.entries.end());
  EXPECT_EQ(one->stream, two->stream);
  EXPECT_EQ(table.lookup("/assets/before-one.js"), table.lookup("/assets/before-two.js"));
}

// The four junk bytes do not unpack to the stated 10, so lookup finds nothing. The request then
// falls back to the index, which this table lacks too, and ends in a 500 whose text names the path
// without its leading slash.
TEST(Assets, MissingIndexGives500AndBrokenStreamsCountAsMissing) {
  static const unsigned char junk[] = {1, 2, 3, 4};
  static const AssetEntry entries[] = {{"/a.js", junk, sizeof junk, 10}};
  AssetTable broken{entries, {}, {}};
  EXPECT_FALSE(broken.lookup("/a.js"));
  auto r = serve_asset(broken, "/a.js");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body(r), "asset not found: a.js");
}

// The hash joins the end of script-src, not the end of the policy, and the two spaces before
// object-src come out as one.
TEST(Assets, PolicyHashesGoAfterScriptSources) {
  EXPECT_EQ(policy_with_hashes("default-src 'self'; script-src 'self' blob:;  object-src 'none'", {"'sha256-x='"}),
            "default-src 'self'; script-src 'self' blob: 'sha256-x='; object-src 'none'");
}

}  // namespace
}  // namespace app::shell
