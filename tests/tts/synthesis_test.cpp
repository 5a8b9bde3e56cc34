// The synthesis command: voice lookup, the engine cache under its lock, and the WAV it answers.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/test_app.hpp"
#include "tts/catalogue.hpp"
#include "tts/commands.hpp"
#include "tts/install.hpp"
#include "tts/state.hpp"
#include "tts/synthesis.hpp"

namespace {
using namespace app::tts;
using tts_test::TestApp;
namespace fs = std::filesystem;

// Runs the synthesis command against the generated tiny voice, copied to where the built-in
// catalogue entry expects its folder. The id is "supertonic3", the folder "supertonic-3".
class Synthesis : public ::testing::Test {
 protected:
  fs::path voice_dir() const { return app_.voices() / "supertonic-3"; }
  void install_fixture() { tts_test::copy_fixture_voice(voice_dir()); }
  std::expected<std::vector<std::uint8_t>, std::string> speak(std::string_view id = "supertonic3",
                                                             std::string_view text = "Hello", float speed = 1.0f,
                                                             std::string_view lang = "en-US") {
    return synthesize_blocking(app_, catalogue_, id, text, speed, lang);
  }
  // The lock is released on return, so the pointer serves only to tell whether an engine is cached
  // and whether it is still the same one.
  const app::supertonic::SupertonicEngine* cached_engine() {
    auto cache = app_.states().get<TtsCache>().lock();
    return (*cache)->has_value() ? (**cache)->engine.get() : nullptr;
  }

  TestApp app_;
  std::vector<VoiceSpec> catalogue_ = builtin_catalogue();
};

TEST_F(Synthesis, AnswersAWavAtTheVoicesSampleRate) {
  install_fixture();
  auto wav = speak();
  ASSERT_TRUE(wav) << wav.error();
  // A 44-byte header and 1875 samples of two bytes each, which is 1.875 seconds at the fixture's
  // rate of 1000.
  ASSERT_EQ(wav->size(), 44u + 2 * 1875);
  // Bytes 24 and 25 are the low half of the header's little-endian sample rate, enough for a value
  // of 1000.
  EXPECT_EQ((*wav)[24] | (*wav)[25] << 8, 1000);
  // A bad speed is 1.0; 2.0 halves the duration; a Korean tag reads with the Korean code.
  EXPECT_EQ(speak("supertonic3", "Hello", NAN)->size(), 44u + 2 * 1875);
  // 9.0 is brought down to 2.0, and half of 1875 samples is 937 after rounding down.
  EXPECT_EQ(speak("supertonic3", "Hello", 9.0f)->size(), 44u + 2 * 937);
  EXPECT_EQ(speak("supertonic3", "Hello", 1.0f, "KO-kr")->size(), 44u + 2 * 1875);
  // Blank text of this length gives no samples, yet the call succeeds with a bare header.
  EXPECT_EQ(speak("supertonic3", std::string(400, ' '))->size(), 44u);
}

TEST_F(Synthesis, RefusesUnknownIdsAndVoicesNotInstalled) {
  auto unknown = speak("Supertonic3");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown voice id: Supertonic3");

  tts_test::copy_fixture_voice(voice_dir());
  // A single missing file is enough for the voice to count as not installed, and nothing is cached
  // for it.
  fs::remove(voice_dir() / "F1.json");
  auto missing = speak();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "voice not installed: supertonic3");
  EXPECT_EQ(cached_engine(), nullptr);

  // A failure to find the application folder reaches the caller with its own text, not as a
  // missing voice.
  app_.roaming_failure = "unknown path";
  EXPECT_EQ(speak().error(), "unknown path");
}

TEST_F(Synthesis, KeepsTheLoadedEngineUntilTheVoiceIsRemoved) {
  install_fixture();
  ASSERT_TRUE(speak());
  const auto* engine = cached_engine();
  ASSERT_NE(engine, nullptr);

  // While cached, the folder is not looked at again.
  fs::remove(voice_dir() / "tts.json");
  // A reload would fail now that tts.json is gone, so success shows that the cached engine was
  // used.
  ASSERT_TRUE(speak());
  EXPECT_EQ(cached_engine(), engine);

  // Removal has to drop the engine as well as the folder, or the next call would still speak from
  // the cache.
  ASSERT_TRUE(remove_voice(app_, catalogue_, "supertonic3"));
  EXPECT_EQ(cached_engine(), nullptr);
  EXPECT_FALSE(fs::exists(voice_dir()));
  EXPECT_EQ(speak().error(), "voice not installed: supertonic3");
  // Removing again, with nothing on disk, still succeeds.
  EXPECT_TRUE(remove_voice(app_, catalogue_, "supertonic3"));
  EXPECT_EQ(remove_voice(app_, catalogue_, "x").error(), "unknown voice id: x");
}

TEST_F(Synthesis, AFailingLoadLeavesTheCacheEmptyAndIsRetried) {
  install_fixture();
  // The file is present, so the voice passes as installed and the failure comes from loading it.
  // The message starts with the name of the file at fault.
  fs::copy_file(tts_test::fixture_variant("garbage.onnx"), voice_dir() / "vocoder.onnx",
                fs::copy_options::overwrite_existing);
  auto failed = speak();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("vocoder.onnx: ")) << failed.error();
  EXPECT_EQ(cached_engine(), nullptr);

  // Copies over the garbage file. The next call loads afresh because the failed attempt left
  // nothing in the cache.
  install_fixture();
  EXPECT_TRUE(speak());
  EXPECT_NE(cached_engine(), nullptr);
  // A synthesis failure keeps the engine.
  const auto* engine = cached_engine();
  fs::remove(voice_dir() / "F1.json");
  ASSERT_TRUE(speak());  // the style is cached too
  EXPECT_EQ(cached_engine(), engine);
}

TEST_F(Synthesis, ConcurrentCallsShareOneLoadedEngine) {
  install_fixture();
  // Sized before the threads start, so each thread writes its own element and no element moves.
  std::vector<std::expected<std::vector<std::uint8_t>, std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = speak(); });
  for (auto& t : threads) t.join();
  for (auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->size(), 44u + 2 * 1875);
  }
  EXPECT_NE(cached_engine(), nullptr);
}

// Once a task has failed under the lock, synthesis and removal both return the error and leave the
// cached state alone.
TEST_F(Synthesis, APoisonedCacheIsReportedNotUsed) {
  install_fixture();
  try {
    // The guard has to be destroyed by the exception passing through; an ordinary release would
    // not poison the lock.
    auto guard = app_.states().get<TtsCache>().lock();
    throw std::runtime_error("a task failed while holding the cache");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(speak().error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(remove_voice(app_, catalogue_, "supertonic3").error(), "poisoned lock: another task failed inside");
}

// These commands take no catalogue and work on the built-in one, so the fixture must sit in that
// voice's folder.
TEST_F(Synthesis, CommandsAnswerWithTheBuiltInVoice) {
  install_fixture();
  auto voices = tts_list_voices(app_);
  ASSERT_TRUE(voices);
  EXPECT_EQ((*voices)[0]["installed"], true);
  auto wav = tts_synthesize(app_, "supertonic3", "Hello", 1.0f, "ko");
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(wav->size(), 44u + 2 * 1875);
  EXPECT_TRUE(tts_remove_voice(app_, "supertonic3"));
  EXPECT_EQ((*tts_list_voices(app_))[0]["installed"], false);
  // Fails before any download is attempted.
  EXPECT_EQ(tts_install_voice(app_, "nope").error(), "unknown voice id: nope");
}

}  // namespace
