/*
 * Makes repeatable Gaussian noise: equal starting states give equal values, and the caller's state
 * carries on from one call to the next.
 */
#include "supertonic/noise.hpp"

#include <cmath>

namespace app::supertonic {
namespace {

// Zero maps to zero, so the state must start non-zero; noise_seed returns only odd numbers.
std::uint64_t advance(std::uint64_t x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x;
}

// A value in (0, 1]: the top 24 bits of the xorshift64* output plus one, scaled by 2^-24.
float unit(std::uint64_t x) {
  // Adding one keeps zero out, so the logarithm in gaussian_noise stays finite.
  std::uint64_t top = ((x * 0x2545F4914F6CDD1DULL) >> 40) + 1;
  return static_cast<float>(top) * 0x1p-24f;
}

}  // namespace

std::uint64_t noise_seed(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 0x9E3779B97F4A7C15ULL;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return static_cast<std::uint64_t>(ns) | 1u;
}

std::vector<float> gaussian_noise(std::size_t count, std::uint64_t& state) {
  std::vector<float> values(count);
  for (float& value : values) {
    std::uint64_t x = advance(state);
    float u1 = unit(x);
    state = advance(x);
    float u2 = unit(state);
    value = std::cos(u2 * 6.2831855f) * std::sqrt(-2.0f * std::log(u1));
  }
  return values;
}

}  // namespace app::supertonic
