// Synthesis overhead outside the model runs, per chunk and per second of audio, and engine load time.
// The tiny voice's models do almost nothing, so whole-chunk times are the pipeline's own cost plus the
// runtime's per-run overhead.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "lib/base/log.hpp"
#include "supertonic/engine.hpp"
#include "supertonic/noise.hpp"
#include "supertonic/pipeline.hpp"
#include "supertonic/text.hpp"
#include "tts/wav.hpp"

namespace {
using namespace app::supertonic;

const std::filesystem::path kVoice = std::filesystem::path(VV_TTS_FIXTURE_DIR) / "voice";

void quiet() {
  app::lib::set_log_sink([](app::lib::LogLevel level, std::string_view, std::string_view message) {
    if (level <= app::lib::LogLevel::Warn) std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  });
}

SupertonicEngine& engine() {
  static SupertonicEngine loaded = [] {
    quiet();
    auto e = load_voice_engine(kVoice);
    if (!e) throw std::runtime_error(e.error());
    return std::move(*e);
  }();
  return loaded;
}

const std::string kSentence =
    "The quick brown fox jumps over the lazy dog, and then it runs into the forest to hide from the hunters "
    "who follow it with their dogs. It waits there until night falls and the forest is quiet again. ";

void BM_EngineLoad(benchmark::State& state) {
  quiet();
  for (auto _ : state) {
    auto e = load_voice_engine(kVoice);
    if (!e) state.SkipWithError(e.error().c_str());
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond);

// One chunk of about 200 characters through all four models and the eight denoising steps.
void BM_SynthesizeChunk(benchmark::State& state) {
  auto& e = engine();
  std::size_t samples = 0;
  for (auto _ : state) {
    auto out = synthesize(e, kSentence, "en", "F1.json", 1.0f, 1);
    if (!out) state.SkipWithError(out.error().c_str());
    samples = out->size();
  }
  state.counters["audio_s"] = double(samples) / e.sample_rate;
}
BENCHMARK(BM_SynthesizeChunk)->Unit(benchmark::kMicrosecond);

// The program's own work per chunk: text preparation, ids and the initial noise for a latent of the
// real voice's size (144 channels, about 10 s of audio at 3072 samples a column).
void BM_ChunkOverheadOutsideModels(benchmark::State& state) {
  auto& e = engine();
  for (auto _ : state) {
    auto prepared = preprocess_text(kSentence, "en");
    auto ids = text_to_ids(*prepared, e.unicode_indexer);
    std::uint64_t seed = noise_seed();
    auto noise = gaussian_noise(144 * 79, seed);
    benchmark::DoNotOptimize(ids);
    benchmark::DoNotOptimize(noise);
  }
}
BENCHMARK(BM_ChunkOverheadOutsideModels)->Unit(benchmark::kMicrosecond);

void BM_ChunkText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += kSentence;
  for (auto _ : state) benchmark::DoNotOptimize(chunk_text(text, 300));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ChunkText);

// WAV encoding of one second of 24 kHz audio.
void BM_EncodeWavPerSecond(benchmark::State& state) {
  std::vector<float> samples(24000, 0.25f);
  for (auto _ : state) benchmark::DoNotOptimize(app::tts::encode_wav(samples, 24000));
}
BENCHMARK(BM_EncodeWavPerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
