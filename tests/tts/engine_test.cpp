// Loading a voice folder and running the four-model pipeline on the tiny generated voice, whose
// outputs are exact: duration = characters * a / b from the style, and sample i of a chunk is i + 8.
#include <gtest/gtest.h>

#include "supertonic/engine.hpp"
#include "supertonic/pipeline.hpp"
#include "support/test_app.hpp"

namespace {
using namespace app::supertonic;
using tts_test::copy_fixture_voice;
using tts_test::fixture_variant;
using tts_test::TempDir;
using tts_test::write_file;
namespace fs = std::filesystem;

// Each test works on its own copy of the fixture voice, so it can change files there. Changes to
// the configuration or the models belong before load(); a style file is read only when a text
// first asks for it.
class VoiceFolder : public ::testing::Test {
 protected:
  void SetUp() override { copy_fixture_voice(dir()); }
  fs::path dir() const { return temp_.path() / "voice"; }
  SupertonicEngine load() {
    auto engine = load_voice_engine(dir());
    EXPECT_TRUE(engine) << engine.error();
    return std::move(*engine);
  }
  // `as` may name a file that is there, such as a model to be replaced, or a new one, such as a
  // further style.
  void use_variant(const std::string& variant, const std::string& as) {
    fs::copy_file(fixture_variant(variant), dir() / as, fs::copy_options::overwrite_existing);
  }
  TempDir temp_;
};

// The ramp the tiny vocoder produces after eight denoising steps.
void expect_ramp(std::span<const float> samples, std::size_t count) {
  // Checked first, and as an assertion, so that the loop never reads past the end of a short
  // result.
  ASSERT_EQ(samples.size(), count);
  // FAIL leaves at the first wrong sample, so a bad run gives one message instead of thousands.
  for (std::size_t i = 0; i < count; ++i)
    if (samples[i] != float(i) + 8.0f) FAIL() << "sample " << i << " is " << samples[i];
}

TEST_F(VoiceFolder, LoadsConfigurationIndexerAndSessions) {
  auto engine = load();
  EXPECT_EQ(engine.sample_rate, 1000u);
  EXPECT_EQ(engine.base_chunk_size, 4u);
  EXPECT_EQ(engine.chunk_compress_factor, 2u);
  EXPECT_EQ(engine.latent_dim, 3u);
  EXPECT_EQ(engine.unicode_indexer.size(), 0x3100u);
  // Loading reads no style; synthesis fills this cache on first use.
  EXPECT_TRUE(engine.style_cache.empty());
  EXPECT_TRUE(ort::environment_created());
}

TEST_F(VoiceFolder, LoadingFailuresNameTheFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::string expected_start;  // relative to the folder for JSON files
    std::string expected_part;
  };
  // Only `ae` varies while `ttl` stays valid, so a failure is down to the value under test.
  auto config = [](const std::string& ae) {
    return R"({"ae": )" + ae + R"(, "ttl": {"chunk_compress_factor": 2, "latent_dim": 3}})";
  };
  // A section may be an object or an array of its values in order, so `[1000]` lacks the second
  // one and `[1, 2, 3]` has one too many. 4294967296 is 2^32, one more than an unsigned 32-bit
  // number holds.
  const Case cases[] = {
      {"no tts.json", [](const fs::path& d) { fs::remove(d / "tts.json"); }, "tts.json: ", "No such file or directory"},
      {"ae without base_chunk_size",
       [&](const fs::path& d) { write_file(d / "tts.json", config(R"({"sample_rate": 1000})")); }, "tts.json: ",
       "missing field `base_chunk_size`"},
      {"ae of one number", [&](const fs::path& d) { write_file(d / "tts.json", config("[1000]")); }, "tts.json: ",
       "struct RawAe with 2 elements"},
      {"ae of three numbers", [&](const fs::path& d) { write_file(d / "tts.json", config("[1, 2, 3]")); },
       "tts.json: ", "struct RawAe with 2 elements"},
      {"sample rate beyond 32 bits",
       [&](const fs::path& d) { write_file(d / "tts.json", config("[4294967296, 4]")); }, "tts.json: ",
       "expected u32"},
      {"indexer with a fraction", [](const fs::path& d) { write_file(d / "unicode_indexer.json", "[1, 1.5]"); },
       "unicode_indexer.json: ", "expected i64"},
      {"vector estimator missing", [](const fs::path& d) { fs::remove(d / "vector_estimator.onnx"); },
       "vector_estimator.onnx: ", "vector_estimator.onnx"},
      {"vocoder not a model",
       [](const fs::path& d) { fs::copy_file(fixture_variant("garbage.onnx"), d / "vocoder.onnx",
                                             fs::copy_options::overwrite_existing); },
       "vocoder.onnx: ", ""},
  };
  for (const Case& c : cases) {
    // A folder for each case keeps the damage of one from reaching the next.
    TempDir temp;
    fs::path folder = temp.path() / "voice";
    copy_fixture_voice(folder);
    c.damage(folder);
    auto engine = load_voice_engine(folder);
    // An assertion, because error() may only be read when loading failed.
    ASSERT_FALSE(engine) << c.what;
    // Errors about JSON files start with the full path, those about models with the bare file
    // name, so only the former get the folder put in front.
    std::string prefix = c.expected_start.ends_with(".json: ") ? (folder / c.expected_start).string() : c.expected_start;
    EXPECT_TRUE(engine.error().starts_with(prefix)) << c.what << ": " << engine.error();
    EXPECT_NE(engine.error().find(c.expected_part), std::string::npos) << c.what << ": " << engine.error();
  }
}

TEST_F(VoiceFolder, AcceptsZeroSampleRateNegativeIdsAndExtraKeys) {
  // In array form the sample rate comes first and the chunk size second, so this is a rate of 0
  // and a chunk size of 4. The keys of `ttl` may come in either order, and the unknown `x` and `y`
  // are passed over.
  write_file(dir() / "tts.json", R"({"ae": [0, 4], "ttl": {"latent_dim": 3, "chunk_compress_factor": 2, "x": 1}, "y": {}})");
  write_file(dir() / "unicode_indexer.json", "[-1, -1, 5]");
  auto engine = load();
  EXPECT_EQ(engine.sample_rate, 0u);
  EXPECT_EQ(engine.unicode_indexer, (std::vector<std::int64_t>{-1, -1, 5}));
  // A sample rate of 0 keeps no samples from any chunk.
  auto samples = synthesize_text(engine, "Hello", "en", "F1.json", 1.0f);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_TRUE(samples->empty());
}

TEST_F(VoiceFolder, SpeaksAChunkAsTheDurationAndSpeedSay) {
  auto engine = load();
  // "<en>Hello.</en>" is 15 characters: 15 * 0.125 s = 1.875 s at 1000 samples per second.
  const std::pair<float, std::size_t> cases[] = {{1.0f, 1875}, {2.0f, 937}, {0.5f, 3750}};
  // Speed divides the duration. At 2.0, 1.875 s becomes 0.9375 s, or 937.5 samples, cut to 937; at
  // 0.5 it becomes 3.75 s, or 3750 samples.
  for (auto [speed, count] : cases) {
    auto samples = synthesize(engine, "Hello", "en", "F1.json", speed, 1);
    ASSERT_TRUE(samples) << samples.error();
    expect_ramp(*samples, count);
  }
}

TEST_F(VoiceFolder, JoinsChunksWithSilenceAndSkipsEmptyOnes) {
  auto engine = load();
  struct Case {
    std::string text;
    const char* lang;
    std::vector<std::size_t> chunk_lengths;
  };
  std::string korean;
  for (int i = 0; i < 130; ++i) korean += "\xea\xb0\x80";  // each syllable is two jamo after decomposition
  // A character is worth 125 samples, and the two tags take 9 characters. The 200 letters with a
  // comma or an added full stop make 210 characters, so 26250 samples. The Korean limit counts
  // syllables before they are decomposed: 120 become 240 jamo, with full stop and tags 250
  // characters, so 31250 samples; the last 10 give 30 characters and 3750 samples. Spaces alone
  // give no chunk.
  const Case cases[] = {
      {std::string(200, 'a') + ", " + std::string(200, 'b'), "en", {26250, 26250}},  // "a...a," needs no full stop
      {korean, "ko", {31250, 3750}},  // 120 characters a chunk for Korean
      {"", "en", {1125}},             // the tags alone
      {std::string(400, ' '), "en", {}},
  };
  for (const Case& c : cases) {
    auto samples = synthesize_text(engine, c.text, c.lang, "F1.json", 1.0f);
    ASSERT_TRUE(samples) << samples.error();
    std::size_t at = 0;
    for (std::size_t k = 0; k < c.chunk_lengths.size(); ++k) {
      // Silence stands only between chunks: 0.3 s at 1000 samples per second is 300 zeros.
      if (k > 0) {
        for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ((*samples)[at + i], 0.0f) << c.lang << " gap " << i;
        at += 300;
      }
      expect_ramp(std::span(*samples).subspan(at, c.chunk_lengths[k]), c.chunk_lengths[k]);
      at += c.chunk_lengths[k];
    }
    // The total shows that nothing follows the last chunk, not even silence, and that the text of
    // spaces gave no samples.
    EXPECT_EQ(samples->size(), at) << c.text.size();
  }
}

TEST_F(VoiceFolder, DurationsThatAreNotPositiveGiveNoSamples) {
  for (const char* style : {"zero.json", "negative.json", "nan.json", "infinite.json", "tiny.json"}) {
    // The style is added under its own name and chosen by that name below, while the models stay
    // as they are.
    use_variant(style, style);
    auto engine = load();
    auto samples = synthesize_text(engine, "Hello. Again.", "en", style, 1.0f);
    ASSERT_TRUE(samples) << style << ": " << samples.error();
    // Wholly empty, so even a stretch of silence would fail this check.
    EXPECT_TRUE(samples->empty()) << style;
  }
}

TEST_F(VoiceFolder, KeepsAShorterVocoderOutputWhole) {
  // The configuration promises 16 samples a column; the vocoder gives 8: ceil(1875 / 16) * 8 = 944.
  write_file(dir() / "tts.json", R"({"ae": [1000, 8], "ttl": [2, 3]})");
  auto engine = load();
  auto samples = synthesize(engine, "Hello", "en", "F1.json", 1.0f, 7);
  ASSERT_TRUE(samples) << samples.error();
  // The 118 columns give fewer samples than the 1875 the duration asks for, and the result is
  // neither padded to that length nor refused.
  expect_ramp(*samples, 944);
}

TEST_F(VoiceFolder, CachesTheStyleAndKeepsOnlyCompleteOnes) {
  auto engine = load();
  ASSERT_TRUE(synthesize_text(engine, "Hi", "en", "F1.json", 1.0f));
  // With the file gone, the next call can succeed only from the cache, which is keyed by file
  // name.
  fs::remove(dir() / "F1.json");
  EXPECT_TRUE(synthesize_text(engine, "Hi", "en", "F1.json", 1.0f)) << "the style is read once";

  // Only `style_ttl` is wrong, with two dimensions instead of three; `style_dp` is well formed.
  // One good part must not be enough for an entry in the cache.
  write_file(dir() / "bad.json", R"({"style_ttl": {"data": [[[1, 2]]], "dims": [1, 256]},
                                     "style_dp": {"data": [[[1, 2]]], "dims": [1, 1, 2]}})");
  auto failed = synthesize_text(engine, "Hi", "en", "bad.json", 1.0f);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "voice style dims must be rank 3, got [1, 256]");
  // A failed style leaves no entry behind, so a later call cannot be served a partial one.
  EXPECT_FALSE(engine.style_cache.contains("bad.json"));

  // A style that cannot be read is reported with its full path, as the JSON files are when a voice
  // is loaded.
  auto missing = synthesize_text(engine, "Hi", "en", "none.json", 1.0f);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir() / "none.json").string() + ": ")) << missing.error();
}

TEST(StyleArray, ChecksRankAndDataLength) {
  struct Case {
    RawStyleComponent component;
    std::string error;
  };
  // In each component the data comes first and the dimensions second; the message shows the
  // dimensions as given.
  const Case cases[] = {
      {{{1, 2}, {1, 256}}, "voice style dims must be rank 3, got [1, 256]"},
      {{{1, 2, 3, 4, 5}, {1, 2, 3}}, "voice style data length 5 does not match dims [1, 2, 3]"},
      {{{}, {}}, "voice style dims must be rank 3, got []"},
      // A zero dimension makes an empty style whatever the others; an overflowing product is refused
      // rather than wrapped to a small number.
      {{{}, {0x100000000ull, 0x100000000ull, 0}}, ""},
      {{{1}, {0x100000001ull, 0x100000001ull, 1}}, "voice style data length 1 does not match dims [4294967297, 4294967297, 1]"},
  };
  for (const Case& c : cases) {
    auto array = style_array(c.component);
    // An empty error text marks a case that has to be accepted.
    if (c.error.empty()) {
      EXPECT_TRUE(array);
      continue;
    }
    ASSERT_FALSE(array) << c.error;
    EXPECT_EQ(array.error(), c.error);
  }
  // 1 * 3 * 2 = 6 matches the six values, and the dimensions are kept in their order.
  auto ok = style_array({{1, 2, 3, 4, 5, 6}, {1, 3, 2}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->dims, (std::array<std::uint64_t, 3>{1, 3, 2}));
}

TEST_F(VoiceFolder, PipelineFailuresNameTheModelInputOrOutput) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* lang;
    std::string expected_start;
  };
  // The last two cases vary the latent size. A chunk size of 0 makes a column 0 * 2 = 0 samples
  // long, so no number of columns can be worked out. With chunk size and factor both 1, a column
  // is one sample, so 1875 samples need 1875 columns of 2^32 values each, which is refused with an
  // error.
  const Case cases[] = {
      {"unknown tag", [] {}, "xx", "unsupported language tag: xx"},
      {"renamed output", [&] { use_variant("duration_predictor_renamed.onnx", "duration_predictor.onnx"); }, "en",
       "duration_predictor: no output named duration"},
      {"latent that grows", [&] { use_variant("vector_estimator_wide.onnx", "vector_estimator.onnx"); }, "en",
       "noisy_latent: "},
      {"no latent size", [&] { write_file(dir() / "tts.json", R"({"ae": [1000, 0], "ttl": [2, 3]})"); }, "en",
       "voice configuration gives no usable latent size"},
      {"huge latent", [&] { write_file(dir() / "tts.json", R"({"ae": [1000, 1], "ttl": [1, 4294967296]})"); }, "en",
       "latent of "},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so a fresh copy first undoes the damage of the one before.
    copy_fixture_voice(dir());
    c.damage();
    // Loading has to succeed in every case here: these faults show only once a text is spoken.
    auto engine = load();
    auto samples = synthesize_text(engine, "Hello", c.lang, "F1.json", 1.0f);
    ASSERT_FALSE(samples) << c.what;
    EXPECT_TRUE(samples.error().starts_with(c.expected_start)) << c.what << ": " << samples.error();
  }
}

TEST(Silence, IsThreeTenthsOfASecondInSinglePrecision) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {{16000, 4800}, {24000, 7200}, {44100, 13230}, {0, 0}, {1000, 300}};
  // The count is 0.3 times the rate, so 44100 gives 13230. A rate of 0 gives no silence, in
  // keeping with a voice that yields no samples at that rate.
  for (auto [rate, samples] : cases) EXPECT_EQ(silence_samples(rate), samples) << rate;
  EXPECT_EQ(output_length(1.875f, 1000), 1875u);
  // 0.0001 s at 1000 samples per second is a tenth of a sample, which is cut to none.
  EXPECT_EQ(output_length(0.0001f, 1000), 0u);
  // The product, about 1.2e48, is far beyond 64 bits, so the length stops at the largest value;
  // converting such a float directly would be undefined.
  EXPECT_EQ(output_length(3.0e38f, 4000000000u), UINT64_MAX);
}

}  // namespace
