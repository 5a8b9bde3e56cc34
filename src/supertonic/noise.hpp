#pragma once
// The initial latent's noise: a xorshift64* generator feeding the Box-Muller transform in single
// precision, seeded afresh for every chunk from the clock.

#include <chrono>
#include <cstdint>
#include <vector>

namespace app::supertonic {

// Nanoseconds since 1970 (mod 2^64) with the lowest bit set; a fixed odd constant before 1970.
std::uint64_t noise_seed(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// `count` normally distributed values; `state` advances twice per value.
std::vector<float> gaussian_noise(std::size_t count, std::uint64_t& state);

}  // namespace app::supertonic
