// The noise generator against known answers computed independently with the C library's
// single-precision functions.
#include <gtest/gtest.h>

#include <bit>

#include "supertonic/noise.hpp"

namespace {
using namespace app::supertonic;

// Compares bit patterns, so a result off by the last bit fails. The state is checked too, because
// the next call starts from it.
TEST(GaussianNoise, MatchesKnownAnswers) {
  struct Row {
    std::uint64_t seed;
    std::uint32_t bits[4];
    std::uint64_t state_after;
  };
  const Row rows[] = {
      {1, {3208773189u, 3196535973u, 1056677427u, 3197618548u}, 0x10bed091d1ccd331ull},
      {0x9E3779B97F4A7C15ull, {3214375371u, 3211398115u, 3209355593u, 3204307420u}, 0x4f71090f8482f848ull},
      {123456789, {3200567002u, 1066225553u, 3212194324u, 3213709429u}, 0x471c45f198b1f22eull},
  };
  for (const Row& row : rows) {
    std::uint64_t state = row.seed;
    auto values = gaussian_noise(4, state);
    ASSERT_EQ(values.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(values[i]), row.bits[i]) << row.seed << " " << i;
    EXPECT_EQ(state, row.state_after);
  }
}

// Six values drawn at once must equal two and then four from the same seed, with the same final
// state.
TEST(GaussianNoise, StateCarriesOverBetweenCalls) {
  std::uint64_t whole = 42, split = 42;
  auto all = gaussian_noise(6, whole);
  auto first = gaussian_noise(2, split);
  auto rest = gaussian_noise(4, split);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(all, first);
  EXPECT_EQ(whole, split);
  EXPECT_TRUE(gaussian_noise(0, whole).empty());
}

TEST(NoiseSeed, IsTheClockInNanosecondsWithTheLowBitSet) {
  using namespace std::chrono;
  // The expected 43 needs a clock with nanosecond ticks; a coarser one would drop the 42 ns in
  // this cast.
  system_clock::time_point at(duration_cast<system_clock::duration>(seconds(1700000000) + nanoseconds(42)));
  EXPECT_EQ(noise_seed(at), 1700000000000000043ull);
  // Zero nanoseconds becomes 1 through the low bit, so the seed is not zero.
  EXPECT_EQ(noise_seed(system_clock::time_point{}), 1u);
  // A time before the epoch gives a fixed seed instead of a wrapped negative count.
  EXPECT_EQ(noise_seed(system_clock::time_point(-seconds(5))), 0x9E3779B97F4A7C15ull);
  EXPECT_NE(noise_seed() & 1u, 0u);
}

}  // namespace
