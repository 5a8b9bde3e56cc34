/*
 * Turns a text into WAV bytes with an installed voice. The voice is looked up before the cache
 * lock is taken; under the lock its engine is reused or loaded, the samples are made and then
 * encoded. The engine is passed around as a plain pointer into the cache, so it must not be used
 * once the lock is released.
 */
#include "tts/synthesis.hpp"

#include <algorithm>
#include <cmath>

#include "supertonic/pipeline.hpp"
#include "tts/state.hpp"
#include "tts/wav.hpp"

namespace app::tts {
namespace {

// The cached engine for `voice`, loading it when the cache holds another voice or none.
std::expected<supertonic::SupertonicEngine*, std::string> engine_for(lib::AppHandle& app, const VoiceSpec& voice,
                                                                    std::optional<CachedEngine>& cache) {
  if (cache && cache->dir == voice.dir) return cache->engine.get();
  // The old engine goes before the new one is loaded, so the cache never keeps two alive. If a
  // later step fails, the cache stays empty and the next call loads again.
  cache.reset();
  auto voices = voices_dir(app);
  if (!voices) return std::unexpected(voices.error());
  auto folder = *voices / voice.dir;
  if (!voice_installed(voice, folder)) return std::unexpected("voice not installed: " + voice.id);
  auto engine = supertonic::load_voice_engine(folder);
  if (!engine) return std::unexpected(engine.error());
  cache.emplace(CachedEngine{voice.dir, std::make_unique<supertonic::SupertonicEngine>(std::move(*engine))});
  return cache->engine.get();
}

}  // namespace

float clamp_speed(float speed) {
  // Must come before the clamp: NaN would pass through `max` and `min` unchanged, and infinity
  // would become 2.0.
  if (!std::isfinite(speed)) return 1.0f;
  return std::min(std::max(speed, 0.5f), 2.0f);
}

std::string_view pick_lang(std::string_view lang) {
  // Setting bit 0x20 lowers an ASCII letter: 'K' (0x4B) becomes 'k' (0x6B). The size test comes
  // first because it guards both index reads.
  if (lang.size() >= 2 && (lang[0] | 0x20) == 'k' && (lang[1] | 0x20) == 'o') return "ko";
  return "en";
}

std::expected<std::vector<std::uint8_t>, std::string> synthesize_blocking(lib::AppHandle& app,
                                                                          std::span<const VoiceSpec> catalogue,
                                                                          std::string_view id, std::string_view text,
                                                                          float speed, std::string_view lang) {
  auto voice = find_voice(catalogue, id);
  if (!voice) return std::unexpected(voice.error());
  float rate = clamp_speed(speed);
  // An exception that escapes while this guard is held poisons the cache, and later calls fail
  // here.
  auto cache = app.states().get<TtsCache>().lock();
  if (!cache) return std::unexpected(cache.error());
  auto engine = engine_for(app, **voice, **cache);
  if (!engine) return std::unexpected(engine.error());
  auto samples = supertonic::synthesize_text(**engine, text, pick_lang(lang), (*voice)->style, rate);
  if (!samples) return std::unexpected(samples.error());
  return encode_wav(*samples, (*engine)->sample_rate);
}

}  // namespace app::tts
