// The whole program: its page loads under the content policy, a book opened with open_epub is served from
// http://epub.localhost/ with its key, refusals reach the page's promise, book frames and child frames
// reach no command, foreign navigations are refused, and a second start hands its link over and ends.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/cdp_socket.hpp"
#include "support/program.hpp"
#include "support/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using vv_test::Program;
using vv_test::read_file;

class ProgramTest : public ::testing::Test {
 protected:
  fs::path local() const { return home.local(); }
  std::string attach(vv_test::CdpSocket& cdp, const std::string& url_prefix) {
    return vv_test::attach(cdp, home, url_prefix);
  }
  Json invoke(vv_test::CdpSocket& cdp, const std::string& session, const std::string& command, const Json& args,
              const vv_test::BlobArgument& blob = {}) {
    return vv_test::invoke(cdp, session, command, args, blob);
  }

  vv_test::ProgramHome home;
};

TEST_F(ProgramTest, RunsThePageServesBooksAndGuardsTheWindow) {
  auto output = home.path / "first.out";
  Program program(home.path, {}, output);
  vv_test::CdpSocket cdp;
  std::string session = attach(cdp, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output) << read_file(output.string() + ".err");

  // Reload with the command road open, so the test can call commands as the page does.
  ASSERT_TRUE(vv_test::open_command_road(cdp, session)) << read_file(output);
  EXPECT_EQ(cdp.evaluate(session, "typeof window.__vvInvoke").value_or(""), "undefined")
      << "the page's bridge takes the binding off the page";

  // The page's own files come with the policy: an inline script is refused.
  auto policy = cdp.evaluate(session, "fetch('/index.html').then(r => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(policy) << policy.error();
  // Scripts come from the page's origin, by hash or with the load's nonce; never from a blob: address.
  const std::string page_policy = policy->get<std::string>();
  const auto from = page_policy.find("script-src");
  const std::string scripts = page_policy.substr(from, page_policy.find(';', from) - from);
  EXPECT_TRUE(scripts.starts_with("script-src 'self' 'sha256-")) << page_policy;
  EXPECT_NE(scripts.find("'nonce-"), std::string::npos) << page_policy;
  EXPECT_EQ(scripts.find("blob:"), std::string::npos) << page_policy;
  auto violation = cdp.evaluate(session, R"JS(((patience) => new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
      const s = document.createElement('script'); s.textContent = 'window.inlineRan = true'; document.head.append(s);
      // Only a bound, inside the call's own: the refusal is the event above.
      setTimeout(() => resolve(window.inlineRan ? 'ran' : 'none'), patience / 2);
    }))()JS" + std::to_string(vv_test::kPatience.count()) + ")");
  ASSERT_TRUE(violation) << violation.error();
  EXPECT_EQ(*violation, "script-src-elem");

  // A refusal text reaches the promise unchanged; unknown names are refused by name.
  auto refused = invoke(cdp, session, "open_epub", Json::object());
  EXPECT_EQ(refused, Json({{"ok", false},
                           {"value", "invalid args `path` for command `open_epub`: command open_epub missing required key path"}}));
  EXPECT_EQ(invoke(cdp, session, "Open_epub", Json::object())["value"], "Command Open_epub not found");
  EXPECT_EQ(invoke(cdp, session, "plugin:window|set_size", Json::object())["value"],
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(invoke(cdp, session, "plugin:app|version", Json::object())["value"], "1.8.5");

  // The window's theme reaches the page's media queries.
  EXPECT_EQ(invoke(cdp, session, "plugin:window|set_theme", {{"value", "dark"}})["ok"], true);
  EXPECT_EQ(cdp.evaluate(session, "matchMedia('(prefers-color-scheme: dark)').matches").value_or(false), true);
  EXPECT_EQ(invoke(cdp, session, "plugin:window|is_fullscreen", Json::object()), Json({{"ok", true}, {"value", false}}));

  // The asynchronous commands answer through the same road.
  auto library = invoke(cdp, session, "library_list", Json::object());
  ASSERT_EQ(library["ok"], true) << library;
  ASSERT_EQ(library["value"].size(), 1u) << library;
  EXPECT_EQ(library["value"][0]["file"], "vortaviewer-sample.epub");
  EXPECT_EQ(invoke(cdp, session, "upload_events", {{"batch", "{}"}})["value"], "TRACK_SERVER 미설정");
  EXPECT_EQ(invoke(cdp, session, "tts_list_voices", Json::object())["ok"], true);

  // The first run placed the sample book; open it and fetch its manifest with the book key.
  auto sample = local() / "books" / "vortaviewer-sample.epub";
  ASSERT_TRUE(fs::exists(sample));
  auto opened = invoke(cdp, session, "open_epub", {{"path", sample.string()}});
  ASSERT_EQ(opened["ok"], true) << opened;
  std::string base = opened["value"];
  EXPECT_TRUE(base.starts_with("http://epub.localhost/")) << base;
  auto manifest = cdp.evaluate(session, "fetch(" + Json(base + "manifest.json").dump() +
                                            ").then(async r => ({status: r.status, key: r.headers.get('x-book-key'), "
                                            "title: (await r.json()).metadata.title}))");
  ASSERT_TRUE(manifest) << manifest.error() << read_file(output) << read_file(output.string() + ".err");
  EXPECT_EQ((*manifest)["status"], 200);
  EXPECT_EQ((*manifest)["key"].get<std::string>().size(), 16u) << *manifest;
  EXPECT_EQ((*manifest)["title"], "vortaviewer 안내서");

  // Only the exact origin http://epub.localhost is served: another scheme or a port reaches nothing.
  const std::string rest = base.substr(std::string("http://epub.localhost/").size()) + "manifest.json";
  for (std::string other : {"https://epub.localhost/", "http://epub.localhost:8080/", "https://app.localhost/"}) {
    auto reached = cdp.evaluate(session, "fetch(" + Json(other + rest).dump() + ").then(r => r.status, () => 'refused')");
    EXPECT_EQ(reached.value_or(Json()), "refused") << other;
  }

  // An answer too large for one message still reaches the page as a failure it can read.
  auto large = local() / "books" / "large.pdf";
  {
    std::ofstream out(large, std::ios::binary);
    out << "%PDF-1.4\n";
  }
  fs::resize_file(large, 70u << 20);
  auto pdf = invoke(cdp, session, "open_epub", {{"path", large.string()}});
  ASSERT_EQ(pdf["ok"], true) << pdf;
  auto whole = cdp.evaluate(session, "fetch(" + Json(pdf["value"].get<std::string>() + "publication.pdf").dump() +
                                         ").then(async r => ({status: r.status, text: (await r.text()).length}), "
                                         "e => String(e))");
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE(whole->is_object()) << *whole;
  EXPECT_GE((*whole)["status"].get<int>(), 400) << *whole;
  EXPECT_GT((*whole)["text"].get<int>(), 0) << *whole;
  ASSERT_EQ(invoke(cdp, session, "open_epub", {{"path", sample.string()}})["ok"], true);
  fs::remove(large);

  // Positions are written into the answer as it is sent: whole for the sample, and for a chapter that
  // declares a gigabyte (a million positions, far over one message) the failure the page can read.
  const auto positions_of = [&](const std::string& book_base) {
    return cdp.evaluate(session, "fetch(" + Json(book_base + "positions.json").dump() +
                                     ").then(async r => { const t = await r.text(); return {status: r.status, "
                                     "total: r.ok ? JSON.parse(t).total : -1, count: r.ok ? JSON.parse(t).positions.length "
                                     ": -1, text: r.ok ? '' : t}; }, e => String(e))");
  };
  auto sample_positions = positions_of(base);
  ASSERT_TRUE(sample_positions && sample_positions->is_object()) << sample_positions.value_or(Json());
  EXPECT_EQ((*sample_positions)["status"], 200);
  EXPECT_GT((*sample_positions)["total"].get<int>(), 0);
  EXPECT_EQ((*sample_positions)["count"], (*sample_positions)["total"]);
  auto liar = local() / "books" / "liar.epub";
  pubcore::test_support::ZipBuilder zip;
  zip.add("mimetype", "application/epub+zip");
  zip.add("META-INF/container.xml",
          R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
          R"(<rootfile full-path="p.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)");
  zip.add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>)"
                   R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest>)"
                   R"(<spine><itemref idref="c"/></spine></package>)");
  zip.add("c.xhtml", "<html/>", pubcore::test_support::Method::Deflate, {.declared_size = std::uint64_t{1} << 30});
  zip.write(liar);
  auto liar_opened = invoke(cdp, session, "open_epub", {{"path", liar.string()}});
  ASSERT_EQ(liar_opened["ok"], true) << liar_opened;
  auto liar_positions = positions_of(liar_opened["value"].get<std::string>());
  ASSERT_TRUE(liar_positions && liar_positions->is_object()) << liar_positions.value_or(Json());
  EXPECT_EQ((*liar_positions)["status"], 500);
  EXPECT_EQ((*liar_positions)["text"], "resource too large for one answer; ask for byte ranges");
  ASSERT_EQ(invoke(cdp, session, "open_epub", {{"path", sample.string()}})["ok"], true);
  fs::remove(liar);

  // A large argument comes as a Blob the page holds for the call: read whole, in the call's place.
  const std::string korean = "new Blob([JSON.stringify([{t: '주석 \\\"인용\\\"'.repeat(200000)}])], {type: 'application/octet-stream'})";
  auto record = cdp.evaluate(session, "(" + korean + ").text()");
  ASSERT_TRUE(record) << record.error();
  const std::string text = record->get<std::string>();
  auto saved = invoke(cdp, session, "annots_save", Json::object(), {"json", korean, static_cast<long long>(text.size())});
  EXPECT_EQ(saved["ok"], true) << saved << "\n" << read_file(output);
  const fs::path sidecar = sample.string() + ".annots.json";
  EXPECT_TRUE(read_file(sidecar) == text) << "stored " << read_file(sidecar).size() << " of " << text.size() << " bytes";
  // One the shell cannot have as said is refused, and nothing is stored.
  const std::string unread = "bridge: the call's argument could not be read";
  const std::vector<vv_test::BlobArgument> broken = {
      {"json", "null", 10},                                                            // no Blob held
      {"json", "({})", 10},                                                            // not a Blob
      {"json", "new Blob(['[1]'])", 10},                                               // shorter than said
      {"json", "new Blob(['[1,2,3,4,5,6]'])", 3},                                      // longer than said
      {"json", "new Blob([new Uint8Array([0x5b, 0xff, 0x5d])])", 3},                   // not UTF-8
      {"json", "new Blob(['[]'])", (64ll << 20) + 1},                                  // over the bound, unread
  };
  for (const auto& blob : broken)
    EXPECT_EQ(invoke(cdp, session, "annots_save", Json::object(), blob), Json({{"ok", false}, {"value", unread}}))
        << blob.expression;
  EXPECT_TRUE(read_file(sidecar) == text) << "the stored record changed";

  // Calls from a child frame or from book content reach nothing: the shell logs the refusal as it refuses.
  auto child = cdp.evaluate(session, R"JS(new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.src = 'about:blank';
      frame.onload = () => {
        frame.contentWindow.__vvInvoke(JSON.stringify({ id: 800001, cmd: 'wipe_app_data', args: {} }));
        resolve(true);
      };
      document.body.append(frame);
    }))JS");
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(vv_test::wait_for_text(home.log(), "Command wipe_app_data not allowed by ACL")) << read_file(home.log());
  EXPECT_TRUE(fs::exists(local() / "books")) << "a child frame must not wipe the data";

  // A second start hands its link over and ends with 0, even while other connections to the running
  // instance hang half-sent; the running page receives the link once ready.
  EXPECT_EQ(invoke(cdp, session, "initial_deep_link", Json::object())["ok"], true);
  std::vector<int> stalled;
  for (int i = 0; i < 20; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto socket_path = home.path / "run" / "com.vorta.vortaviewer" / "instance.sock";
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::send(fd, "\x40\0", 2, MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  {
    Program second(home.path, {"vortaviewer://open?url=https%3A%2F%2Fbooks.example%2Fm.json"}, home.path / "second.out");
    EXPECT_EQ(second.wait_exit(vv_test::kPatience), 0);
  }
  for (int fd : stalled) ::close(fd);
  vv_test::settle(cdp, session, "window.__events.some(e => e.event === 'open-manifest')", true);
  const Json events = cdp.evaluate(session, "window.__events.filter(e => e.event === 'open-manifest')").value_or(Json());
  ASSERT_TRUE(events.is_array() && !events.empty()) << "no open-manifest event";
  EXPECT_EQ(events[0]["payload"], "https://books.example/m.json");
  EXPECT_EQ(read_file(home.path / "second.out"), "") << "a second start writes nothing";

  // A foreign origin is refused; the page stays.
  ASSERT_TRUE(cdp.evaluate(session, "location.href = 'https://foreign.example/', true"));
  EXPECT_TRUE(vv_test::wait_for_text(output, "이동 거부(허용 목록 밖): https://foreign.example/")) << read_file(output);
  auto where = cdp.evaluate(session, "location.origin");
  ASSERT_TRUE(where) << where.error();
  EXPECT_EQ(*where, "http://app.localhost");

  // Closing the window ends the program with 0.
  cdp.call("Browser.close");
  EXPECT_EQ(program.wait_exit(vv_test::kPatience), 0) << read_file(output);
  auto log = read_file(local() / "logs" / "vortaviewer.log");
  EXPECT_NE(log.find("[INFO][app_lib] [customer_config] file="), std::string::npos) << log;
}

TEST_F(ProgramTest, MissingBrowserEndsStartUpWith101) {
  auto output = home.path / "missing.out";
  Program program(home.path, {}, output, {"VORTAVIEWER_CHROMIUM=/nonexistent/chromium"});
  EXPECT_EQ(program.wait_exit(vv_test::kPatience), 101);
  EXPECT_NE(read_file(output.string() + ".err")
                .find("Failed to setup app: error encountered during setup hook: Chromium was not found"),
            std::string::npos)
      << read_file(output.string() + ".err");
}

}  // namespace
