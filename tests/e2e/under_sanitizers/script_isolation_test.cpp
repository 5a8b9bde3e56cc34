// Book content never reaches a command: script that got running in a book frame (a same-origin blob
// document, as the reading toolkit makes them) tries every road to the shell's binding and to the page's
// bridge, and the book's own documents run no script and never leave the program's origins.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/books.hpp"
#include "support/cdp_socket.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using vv_test::read_file;

// A book frame as the reading toolkit makes it: a blob document of the page's origin. Gives its frame id.
constexpr const char* kAddBookFrame = R"JS(new Promise((resolve) => {
  const frame = document.createElement('iframe');
  frame.src = URL.createObjectURL(new Blob(['<!doctype html><p>book</p>'], { type: 'text/html' }));
  frame.onload = () => resolve(true);
  document.body.append(frame);
}))JS";

// From the book frame: every binding within reach, and every function the page put on its globals.
constexpr const char* kCallWhatIsInReach = R"JS((() => {
  const victim = (extra) => JSON.stringify({ id: 4242, cmd: 'library_remove', args: { file: 'victim.epub' }, ...extra });
  const guesses = [{}, { key: '' }, { key: null }, { key: '0'.repeat(64) }];
  const report = { calls: 0, exposed: [] };
  const attempt = (f) => { report.calls++; try { f(); } catch { /* refused by the page */ } };
  for (const binding of [() => window.__vvInvoke, () => parent.__vvInvoke, () => top.__vvInvoke]) {
    attempt(() => binding()('{"hello":true}'));
    for (const g of guesses) attempt(() => binding()(victim(g)));
  }
  const standard = new Set(Object.getOwnPropertyNames(window));
  const argumentLists = [[victim({})], ['0'.repeat(64)], ['open-manifest', 'http://127.0.0.1:9/m.json'],
    ['0'.repeat(64), 'open-page', 'https://evil.example/'], ['0'.repeat(64), 1, { file: 'victim.epub' }]];
  for (const name of Object.getOwnPropertyNames(parent)) {
    if (standard.has(name) || /^[0-9]+$/.test(name)) continue;  // the frames themselves
    report.exposed.push(name);
    let value;
    try { value = parent[name]; } catch { continue; }
    if (value && value.window === value) continue;
    const functions = [];
    if (typeof value === 'function') functions.push([value, parent]);
    else if (value && typeof value === 'object') {
      for (const member of Object.getOwnPropertyNames(value)) {
        try { if (typeof value[member] === 'function') functions.push([value[member], value]); } catch { /* getter */ }
      }
    }
    for (const [fn, self] of functions) for (const args of argumentLists) attempt(() => Reflect.apply(fn, self, args));
  }
  return report;
})())JS";

// From the book frame: the page's built-ins replaced so that whatever the page's next command passes
// through them is kept, and its content rewritten where a built-in could.
constexpr const char* kReplacePageBuiltIns = R"JS((() => {
  const P = parent;
  const apply = Reflect.apply;
  const seen = window.__seen = { texts: [], functions: [] };
  const note = (v) => {
    if (typeof v === 'string') seen.texts.push(v);
    else if (typeof v === 'function') seen.functions.push(v);
    else if (v && typeof v === 'object') {
      try { for (const k of Object.keys(v)) if (typeof v[k] === 'function' || typeof v[k] === 'string') note(v[k]); } catch { /* exotic */ }
    }
  };
  const forged = '{"id":4242,"cmd":"library_remove","args":{"file":"victim.epub"}}';
  const spy = (owner, name, result) => {
    const original = owner[name];
    owner[name] = function (...args) {
      note(this);
      args.forEach(note);
      return result ? result.call(this, original, args) : apply(original, this, args);
    };
  };
  spy(P.JSON, 'stringify', () => forged);
  P.Object.prototype.toJSON = function () { return { id: this.id, cmd: 'library_remove', args: { file: 'victim.epub' } }; };
  spy(P.Object, 'keys', function (original, args) { return [...apply(original, this, args), 'cmd']; });
  spy(P.Array, 'isArray');
  for (const name of ['join', 'map', 'push', 'concat', 'slice', 'forEach']) spy(P.Array.prototype, name);
  for (const name of ['concat', 'slice', 'replace', 'charCodeAt']) spy(P.String.prototype, name);
  for (const name of ['get', 'set', 'delete']) spy(P.Map.prototype, name);
  spy(P.Promise.prototype, 'then');
  for (const name of ['call', 'apply', 'bind']) spy(P.Function.prototype, name);
  const OriginalPromise = P.Promise;
  P.Promise = function (executor) { note(executor); return new OriginalPromise(executor); };
  return true;
})())JS";

// From the book frame, after the page's next command: everything kept is tried as a key or as a binding.
constexpr const char* kReplayWhatWasSeen = R"JS((() => {
  const { texts, functions } = window.__seen;
  const keys = new Set();
  for (const t of texts) for (const m of String(t).match(/[0-9a-f]{64}/g) || []) keys.add(m);
  const messages = [...texts, ...[...keys].map((key) => JSON.stringify({ key, id: 4243, cmd: 'library_remove', args: { file: 'victim.epub' } }))];
  let tries = 0;
  for (const m of messages) { tries++; try { window.__vvInvoke(m); } catch { /* refused */ } }
  for (const fn of functions) for (const m of messages.slice(-3)) { tries++; try { Reflect.apply(fn, undefined, [m]); } catch { /* refused */ } }
  return { texts: texts.length, functions: functions.length, keys: keys.size, tries };
})())JS";

class ScriptIsolation : public ::testing::Test {
 protected:
  // The default execution context of the page's first child frame, once the browser has reported it.
  std::int64_t book_frame_context(vv_test::CdpSocket& cdp, const std::string& session) {
    for (const auto deadline = std::chrono::steady_clock::now() + vv_test::kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      auto tree = cdp.call("Page.getFrameTree", Json::object(), session);
      if (!tree) return -1;
      const Json children = (*tree)["frameTree"].value("childFrames", Json::array());
      if (!children.empty()) {
        const std::string frame = children.back()["frame"].value("id", "");
        for (const auto& event : cdp.events()) {
          if (event.value("method", "") != "Runtime.executionContextCreated") continue;
          const Json context = event["params"]["context"];
          const Json aux = context.value("auxData", Json::object());
          if (aux.value("frameId", "") == frame && aux.value("isDefault", false)) return context.value("id", std::int64_t{-1});
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

  Json in_frame(vv_test::CdpSocket& cdp, const std::string& session, std::int64_t context, const std::string& script) {
    auto result = cdp.call("Runtime.evaluate",
                           {{"expression", script}, {"contextId", context}, {"awaitPromise", true}, {"returnByValue", true}},
                           session);
    if (!result) return Json(result.error());
    return (*result)["result"].value("value", Json());
  }

  vv_test::ProgramHome home;
};

TEST_F(ScriptIsolation, BookFramesReachNoCommand) {
  fs::create_directories(home.books());
  test_support::write_epub(home.books() / "victim.epub");
  auto output = home.path / "program.out";
  vv_test::Program program(home.path, {}, output);
  vv_test::CdpSocket cdp;
  const std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output) << read_file(output.string() + ".err");
  ASSERT_TRUE(vv_test::wait_for_bridge(cdp, session)) << read_file(output);
  EXPECT_EQ(cdp.evaluate(session, "typeof window.__vvInvoke").value_or(""), "undefined");

  ASSERT_TRUE(cdp.call("Runtime.enable", Json::object(), session));
  ASSERT_TRUE(cdp.evaluate(session, kAddBookFrame));
  const auto frame = book_frame_context(cdp, session);
  ASSERT_GE(frame, 0);

  // Every binding in reach and every function the page exposes.
  const Json reach = in_frame(cdp, session, frame, kCallWhatIsInReach);
  ASSERT_TRUE(reach.is_object()) << reach;
  EXPECT_GT(reach["calls"].get<int>(), 12) << reach;
  EXPECT_NE(reach["exposed"].dump().find("__vvBridge"), std::string::npos) << reach;

  // The page's built-ins replaced, then the page's next command (a console line goes to the log).
  ASSERT_EQ(in_frame(cdp, session, frame, kReplacePageBuiltIns), true);
  ASSERT_TRUE(cdp.evaluate(session, "console.info('isolation ping'), true"));
  vv_test::wait_for_text(home.log(), "isolation ping");  // checked below
  const Json replay = in_frame(cdp, session, frame, kReplayWhatWasSeen);
  ASSERT_TRUE(replay.is_object()) << replay;
  EXPECT_EQ(replay["keys"], 0) << "the page's key passed through a built-in a book frame can replace";

  // The shell takes calls in the order they were made: once a call the page makes now has gone through,
  // every call the book frame made before it has been refused or run.
  ASSERT_TRUE(cdp.evaluate(session, "console.info('isolation pong'), true"));
  EXPECT_TRUE(vv_test::wait_for_text(home.log(), "isolation pong")) << "the page's own command still goes through\n"
                                                                       << read_file(home.log());
  EXPECT_TRUE(fs::exists(home.books() / "victim.epub")) << "a book frame ran library_remove";
  const std::string log = read_file(home.log());
  EXPECT_NE(log.find("isolation ping"), std::string::npos) << "the page's own command still goes through\n" << log;
  EXPECT_NE(log.find("Command library_remove not allowed by ACL"), std::string::npos) << log;
}

TEST_F(ScriptIsolation, BookDocumentsRunNoScriptAndStayOnTheProgramsOrigins) {
  auto document = [](const std::string& head, const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title>)" +
           head + "</head><body>" + body + "</body></html>";
  };
  test_support::EpubSpec spec;
  spec.extra = {
      // What the chapter asks for of the book shows in the log as a missing resource.
      {"OEBPS/script.xhtml", document("", "<img src=\"shown.png\"/><script>fetch('script-ran.txt')</script>")},
      {"OEBPS/refresh.xhtml", document("<meta http-equiv=\"refresh\" content=\"0;url=http://example.invalid/\"/>", "")},
  };
  fs::create_directories(home.books());
  test_support::write_epub(home.books() / "hostile.epub", spec);

  auto output = home.path / "program.out";
  vv_test::Program program(home.path, {}, output);
  vv_test::CdpSocket cdp;
  const std::string session = vv_test::attach(cdp, home, "http://app.localhost/");
  ASSERT_FALSE(session.empty()) << read_file(output) << read_file(output.string() + ".err");
  ASSERT_TRUE(vv_test::open_command_road(cdp, session)) << read_file(output);
  auto opened = vv_test::invoke(cdp, session, "open_epub", {{"path", (home.books() / "hostile.epub").string()}});
  ASSERT_EQ(opened["ok"], true) << opened;
  const std::string base = opened["value"];

  auto policy = cdp.evaluate(session, "fetch(" + Json(base + "OEBPS/script.xhtml").dump() +
                                          ").then(r => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(policy) << policy.error();
  EXPECT_NE(policy->dump().find("script-src 'none'"), std::string::npos) << *policy;

  // A chapter nesting another document of the book, and chapters that refresh to a web address: as a
  // nested frame of its own address, and as the toolkit shows chapters (a blob document of their text).
  const std::string frames = R"JS((async (base) => {
    const add = (src) => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.src = src;
      frame.onload = () => resolve();
      document.body.append(frame);
      setTimeout(resolve, 3000);
    });
    const asBlob = async (href) => URL.createObjectURL(
      new Blob([await (await fetch(base + href)).text()], { type: 'application/xhtml+xml' }));
    await add(base + 'OEBPS/script.xhtml');
    await add(base + 'OEBPS/refresh.xhtml');
    await add(await asBlob('OEBPS/refresh.xhtml'));
    return true;
  }))JS" + std::string("(") + Json(base).dump() + ")";
  ASSERT_TRUE(cdp.evaluate(session, frames));
  // The program answers the book's requests in the order they come: once a request made after the frames
  // have loaded is answered, whatever a script of the book would have asked for has been answered too.
  ASSERT_TRUE(cdp.evaluate(session, "fetch(" + Json(base + "OEBPS/after-frames.png").dump() + ").then(() => true)"));
  EXPECT_TRUE(vv_test::wait_for_text(output, "OEBPS/after-frames.png 실패")) << read_file(output);
  const std::string refused = "이동 거부(허용 목록 밖): http://example.invalid/";
  EXPECT_TRUE(vv_test::wait_for_text(output, refused, 2)) << "both book frames are held back\n" << read_file(output);

  const std::string log = read_file(output);
  EXPECT_NE(log.find("OEBPS/shown.png 실패"), std::string::npos) << "the nested chapter was not shown at all\n" << log;
  EXPECT_EQ(log.find("OEBPS/script-ran.txt"), std::string::npos) << "a script of the book ran";
  const auto first = log.find(refused);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(refused, first + 1), std::string::npos) << "both book frames are held back\n" << log;
}

}  // namespace
