#pragma once
// Overflow-checked arithmetic for sizes that model outputs and voice files drive.

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace app::supertonic {

inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// The exact product, or nothing when it does not fit (a zero factor makes any product fit).
inline std::optional<std::uint64_t> checked_product(std::initializer_list<std::uint64_t> factors) {
  for (std::uint64_t f : factors)
    if (f == 0) return 0;
  std::uint64_t r = 1;
  for (std::uint64_t f : factors) {
    auto next = checked_mul(r, f);
    if (!next) return std::nullopt;
    r = *next;
  }
  return r;
}

}  // namespace app::supertonic
