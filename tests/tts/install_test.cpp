// Installing and removing a voice against a loopback HTTP server: verified downloads, progress events,
// failures that leave the previous voice intact, and the install claim.
#include <gtest/gtest.h>

#include <thread>

#include "lib/base/sha256.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "tts/catalogue.hpp"
#include "tts/install.hpp"
#include "tts/state.hpp"

namespace {
using namespace app::tts;
using tts_test::LoopbackServer;
using tts_test::answer;
using tts_test::Route;
using tts_test::TestApp;
namespace fs = std::filesystem;

using app::lib::sha256_hex;

// Each byte is the seed plus i * 7 % 251. As 7 and 251 share no factor, the pattern repeats only
// every 251 bytes, and a different seed gives different content, so files mixed up with one
// another fail their digest.
std::string body(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char(seed + i * 7 % 251);
  return s;
}

// Serves three generated files from a loopback server and describes them in a one-voice catalogue.
// Tests change catalogue_ or the routes before calling install(), which reads both at that moment.
class Install : public ::testing::Test {
 protected:
  // Also called by hand in the failure test, so it has to overwrite what a case changed: routes,
  // bodies_ and catalogue_ are set anew. Hit counts, recorded events and the files under app_
  // carry over.
  void SetUp() override {
    const std::pair<const char*, std::size_t> files[] = {{"a.onnx", 600000}, {"b.json", 300000}, {"c.onnx", 700000}};
    // The id "testvoice" differs from the folder "test-voice" on purpose of the checks below:
    // folders and claims go by the folder name, while callers and events use the id.
    VoiceSpec voice{"testvoice", "Test", {"ko-KR"}, "test-voice", "b.json", {}, "none"};
    char seed = 'a';
    for (auto [name, size] : files) {
      std::string content = body(size, seed++);
      std::string path = std::string("/files/") + name;
      server_.route(path, answer(200, content));
      bodies_[name] = content;
      voice.files.push_back({name, server_.url(path), sha256_hex(content), size});
    }
    catalogue_ = {voice};
  }

  // Passing a downloader lets a test tighten the transfer limits; the rest use the default one.
  std::expected<void, std::string> install(const Downloader& download = http_downloader()) {
    return install_voice(app_, catalogue_, "testvoice", download);
  }
  fs::path voice_dir() const { return app_.voices() / "test-voice"; }
  fs::path temporary() const { return app_.voices() / ".tmp-test-voice"; }
  std::vector<nlohmann::json> progress() const {
    std::vector<nlohmann::json> out;
    for (const auto& [event, payload] : app_.events())
      if (event == "tts-voice-progress") out.push_back(payload);
    return out;
  }
  // Claims are keyed by folder name, not by voice id, and are read under the lock that guards the
  // set.
  bool claimed() { return (*app_.states().get<InstallLocks>().lock())->contains("test-voice"); }
  // Writes the catalogue's file names with other content, plus a file the catalogue lacks. That
  // extra file tells a folder replaced whole from one merely written over.
  void install_old_voice() {
    for (const auto& [name, content] : bodies_) tts_test::write_file(voice_dir() / name, "old " + name);
    tts_test::write_file(voice_dir() / "old-only", "x");
  }
  // Checks what each failure must leave: no temporary folder, no claim and no "done" event. Events
  // pile up over a test, so a test with an earlier successful installation has to clear them
  // first.
  void expect_failed_cleanly(const std::expected<void, std::string>& result) {
    EXPECT_FALSE(result);
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(claimed());
    for (const auto& p : progress()) EXPECT_NE(p["phase"], "done");
  }

  LoopbackServer server_;
  TestApp app_;
  std::vector<VoiceSpec> catalogue_;
  std::map<std::string, std::string> bodies_;
};

TEST_F(Install, DownloadsVerifiesAndReportsProgress) {
  ASSERT_TRUE(install());
  for (const auto& [name, content] : bodies_) EXPECT_EQ(tts_test::read_file(voice_dir() / name), content) << name;
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_FALSE(claimed());

  auto events = progress();
  // 600000 + 300000 + 700000: progress is counted over all files together, not per file.
  const std::uint64_t total = 1600000;
  ASSERT_GE(events.size(), 5u);
  // The closing event carries zeros, so the byte counts have to be read from the download events.
  // A json object dumps its keys in alphabetical order, which keeps this text comparison stable.
  EXPECT_EQ(events.back().dump(), R"({"id":"testvoice","phase":"done","received":0,"total":0})");
  // Every second event at least 524288 bytes after the one before it, across file boundaries.
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "download");
    EXPECT_EQ(events[i]["total"], total);
    std::uint64_t received = events[i]["received"];
    // Reports at the total are exempt from the step rule, since the last stretch may be shorter
    // than a step.
    if (received != total) {
      EXPECT_GE(received, last + kProgressStep) << i;
    }
    last = received;
  }
  // The two events before "done" both carry the full total, so the second one adds no bytes.
  EXPECT_EQ(events[events.size() - 2]["received"], total);
  EXPECT_EQ(events[events.size() - 3]["received"], total) << "the final report always emits";
  // 1600000 / 524288 is just over 3, so at most three step events fit below the total. Two at the
  // total and one "done" make six, which stays under the bound.
  EXPECT_LT(events.size(), 8u);
  EXPECT_EQ(list_voices(app_, catalogue_).value()[0]["installed"], true);
}

// The stray old file must vanish along with the old contents, and neither the temporary nor the
// set-aside folder may remain.
TEST_F(Install, ReplacesTheOldVoiceWhole) {
  install_old_voice();
  ASSERT_TRUE(install());
  EXPECT_EQ(tts_test::read_file(voice_dir() / "a.onnx"), bodies_["a.onnx"]);
  EXPECT_FALSE(fs::exists(voice_dir() / "old-only"));
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_FALSE(fs::exists(app_.voices() / ".old-test-voice"));
}

TEST_F(Install, FailuresLeaveThePreviousVoiceAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<std::string()> expected;
  };
  // The lambdas look up catalogue_, bodies_ and the server when called, so they see the state
  // SetUp() has just rebuilt. The digest case breaks the second file, when a.onnx has already been
  // fetched and must be discarded too. The size case declares 1000 bytes for a body of 600000, and
  // the size error is reported rather than a digest mismatch.
  const Case cases[] = {
      {"digest mismatch", [&] { catalogue_[0].files[1].sha256 = std::string(64, '0'); },
       [&] { return "sha256 mismatch for b.json: expected " + std::string(64, '0') + ", got " + sha256_hex(bodies_["b.json"]); }},
      {"missing file", [&] { server_.route("/files/c.onnx", answer(404, "no")); },
       [&] { return "HTTP 404 Not Found for " + server_.url("/files/c.onnx"); }},
      {"server error", [&] { server_.route("/files/a.onnx", answer(500, "")); },
       [&] { return "HTTP 500 Internal Server Error for " + server_.url("/files/a.onnx"); }},
      {"odd status", [&] { server_.route("/files/a.onnx", answer(599, "")); },
       [&] { return "HTTP 599 <unknown status code> for " + server_.url("/files/a.onnx"); }},
      {"body beyond the catalogue size", [&] { catalogue_[0].files[0].size = 1000; },
       [] { return std::string("download of a.onnx exceeds its expected 1000 bytes"); }},
      {"not http", [&] { catalogue_[0].files[0].url = "file:///etc/passwd"; },
       [] { return std::string("unsupported URL scheme: file:///etc/passwd"); }},
  };
  for (const Case& c : cases) {
    // Undoes the previous case's change to the catalogue or routes; without it the failures would
    // add up and the wrong one could be reported.
    SetUp();
    install_old_voice();
    c.setup();
    auto result = install();
    expect_failed_cleanly(result);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.expected()) << c.what;
    EXPECT_EQ(tts_test::read_file(voice_dir() / "a.onnx"), "old a.onnx") << c.what;
    EXPECT_TRUE(fs::exists(voice_dir() / "old-only")) << c.what;
  }
}

// Files are fetched in catalogue order, a.onnx, b.json, c.onnx, so a failure at the second leaves
// one hit on the first and none on the third.
TEST_F(Install, StopsAtTheFirstFailingFile) {
  server_.route("/files/b.json", answer(404, ""));
  expect_failed_cleanly(install());
  EXPECT_EQ(server_.hits("/files/a.onnx"), 1);
  EXPECT_EQ(server_.hits("/files/c.onnx"), 0);
}

TEST_F(Install, FollowsRedirectsAndReportsTransportFailures) {
  // Only the address changes: size and digest in the catalogue still describe a.onnx, so the
  // redirected body goes through the same checks.
  server_.route("/moved", answer(302, "", server_.url("/files/a.onnx")));
  catalogue_[0].files[0].url = server_.url("/moved");
  ASSERT_TRUE(install());

  catalogue_[0].files[0].url = "http://127.0.0.1:1/none";
  // The first installation ended with a "done" event, which expect_failed_cleanly() would
  // otherwise count against the second.
  app_.clear_events();
  auto refused = install();
  expect_failed_cleanly(refused);
  // The wording of a refused connection belongs to the transport, so only its presence is checked.
  EXPECT_FALSE(refused.error().empty());
}

TEST_F(Install, ADrippingServerDoesNotHoldTheClaimForever) {
  // One byte every 200 ms is about 5 bytes per 1000 ms window, far below the 1024 required.
  // Unchecked, the 600000 bytes would take over 33 hours while the claim stayed taken.
  server_.route("/files/a.onnx", Route{200, bodies_["a.onnx"], "", false, std::chrono::milliseconds(200)});
  DownloadLimits limits;
  limits.window = std::chrono::milliseconds(1000);
  limits.min_bytes_per_window = 1024;
  auto result = install(http_downloader(limits));
  expect_failed_cleanly(result);
  EXPECT_TRUE(result.error().starts_with("download stalled: ")) << result.error();
}

TEST_F(Install, ASecondInstallationIsRefusedWhileOneRuns) {
  server_.route("/files/b.json", Route{200, bodies_["b.json"], "", true});
  std::expected<void, std::string> first;
  std::thread running([&] { first = install(); });
  // Once b.json is held, the first installation has its claim and its temporary folder, so the
  // checks below do not race with its start.
  server_.wait_for_held();

  EXPECT_EQ(install().error(), "이미 설치가 진행 중입니다");
  // A listing spares the running installation's folder.
  ASSERT_TRUE(list_voices(app_, catalogue_));
  EXPECT_TRUE(fs::exists(temporary()));

  // Has to come before join(), as the running installation cannot finish while its request is
  // held. The gate stays open, so the last install() is not held either.
  server_.open_gate();
  running.join();
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(claimed());
  EXPECT_TRUE(install()) << "the claim is released";
}

// The cached engine is matched by folder name: "other-voice" survives the installation,
// "test-voice" is dropped. An empty string from cache_dir() means that nothing is cached.
TEST_F(Install, DropsOnlyTheCachedEngineOfItsVoice) {
  auto cache_dir = [&]() -> std::string {
    auto cache = app_.states().get<TtsCache>().lock();
    return (*cache)->has_value() ? (**cache)->dir : "";
  };
  auto put = [&](std::string dir) {
    auto cache = app_.states().get<TtsCache>().lock();
    **cache = CachedEngine{std::move(dir), std::make_unique<app::supertonic::SupertonicEngine>()};
  };
  put("other-voice");
  ASSERT_TRUE(install());
  EXPECT_EQ(cache_dir(), "other-voice");
  put("test-voice");
  ASSERT_TRUE(install());
  EXPECT_EQ(cache_dir(), "");
}

// Ids are compared with case. The refusal must come before the voices folder is created, an event
// is sent or a request is made.
TEST_F(Install, UnknownIdsFailBeforeAnythingHappens) {
  auto result = install_voice(app_, catalogue_, "TestVoice", http_downloader());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unknown voice id: TestVoice");
  EXPECT_TRUE(app_.events().empty());
  EXPECT_FALSE(fs::exists(app_.voices()));
  EXPECT_EQ(server_.hits("/files/a.onnx"), 0);
}

// A temporary folder left behind must be emptied before use, or its files would move into the
// voice folder with the new ones.
TEST_F(Install, ReplacesALeftoverTemporaryFolder) {
  tts_test::write_file(temporary() / "stale", "x");
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(voice_dir() / "stale"));
}

TEST_F(Install, RemovalNeverFollowsALinkedVoiceFolder) {
  tts_test::TempDir outside;
  tts_test::write_file(outside.path() / "keep", "x");
  fs::create_directories(app_.voices());
  fs::create_directory_symlink(outside.path(), voice_dir());
  ASSERT_TRUE(remove_voice(app_, catalogue_, "testvoice"));
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(voice_dir())));
  EXPECT_TRUE(fs::exists(outside.path() / "keep"));
}

// Traces the step of 524288: 524287 is one short, 524288 is sent, 600000 is too soon, 1048575 is
// again one short of the next step and 1048576 is sent. The total is sent both times, although the
// second report adds nothing.
TEST(ProgressEmitter, CountsAcrossTheWholeInstallation) {
  TestApp app;
  ProgressEmitter emitter(app, "v", 2000000);
  for (std::uint64_t r : {100000ull, 524287ull, 524288ull, 600000ull, 1048575ull, 1048576ull, 2000000ull, 2000000ull})
    emitter.report(r);
  std::vector<std::uint64_t> received;
  for (const auto& [event, payload] : app.events()) received.push_back(payload["received"]);
  EXPECT_EQ(received, (std::vector<std::uint64_t>{524288, 1048576, 2000000, 2000000}));
}

}  // namespace
