// The steps of an element's key (elementKey in <lotpick/keys.h> says what they compute), one
// element at a time: the reference that the vector kernels must match bit for bit, and their
// tails. Included only by files that the keys library compiles without contraction of a * b + c.
#pragma once

#include "pinned_log.h"

#include <lotpick/keys.h>

#include <Random123/philox.h>

#include <bit>
#include <cassert>
#include <cstdint>

namespace lotpick::keys::steps {

inline constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
// Puts the key's exponent field in [3, 2159] for every finite weight: er is in [-54, 5] and ew in
// [-1074, 1023]; field 0 holds the keys of +inf weights.
inline constexpr int kExponentBias = 1080;

// Step 1: the 52 bits u of element `index`.
inline std::uint64_t counterBits(std::uint64_t index, std::uint64_t seed) {
  const r123::Philox2x64 generator;
  const r123::Philox2x64::ctr_type counter = {{index, 0}};
  const r123::Philox2x64::key_type key = {{seed}};
  return generator(counter, key)[0] >> 12;
}

// 1 - U for U = (2u + 1) * 2^-53: (2^53 - 2u - 1) * 2^-53, exact (an integer below 2^53 times a
// power of two), in [2^-53, 1). The filter compares it with w * threshold (key_bound.h).
inline double oneMinusUniform(std::uint64_t u) {
  return static_cast<double>((std::uint64_t{1} << 53) - 2 * u - 1) * 0x1p-53;
}

// Whether an element of weight w and bits u may have a key at or below the bound whose threshold
// is given: false for zero, negative and NaN weights, and for those the filter passes over. +inf
// weights always pass (inf * threshold is +inf or NaN, and 1 - U is never above it).
inline bool mayPass(double w, std::uint64_t u, double threshold) {
  return w > 0.0 && !(oneMinusUniform(u) > w * threshold);
}

// Step 3: E = -log(U) with U = (2u + 1) * 2^-53, exact, in (0, 1).
inline double exponentialOf(std::uint64_t u) {
  const double uniform = static_cast<double>(2 * u + 1) * 0x1p-53;
  return -detail::pinnedLog(uniform);
}

// Steps 2, 4 and 5 for a positive weight w (not NaN) and its u and E.
inline std::uint64_t keyOf(double w, std::uint64_t u, double exponential) {
  assert(w > 0.0);
  const auto wBits = std::bit_cast<std::uint64_t>(w);
  const int wField = static_cast<int>(wBits >> 52);
  if (wField == 0x7ff) {  // +inf, as NaN and negatives never get here
    return kFraction - u;
  }
  std::uint64_t fraction = wBits & kFraction;
  int wExponent = wField - 1023;
  if (wField == 0) {  // subnormal: shift the leading one up to the hidden bit
    const int shift = std::countl_zero(fraction) - 11;
    fraction = (fraction << shift) & kFraction;
    wExponent = -1022 - shift;
  }
  const auto mantissa = std::bit_cast<double>(fraction | (std::uint64_t{1023} << 52));
  const auto rBits = std::bit_cast<std::uint64_t>(exponential / mantissa);
  const int field = static_cast<int>(rBits >> 52) - 1023 - wExponent + kExponentBias;
  assert(field >= 3 && field <= 2159);
  return (static_cast<std::uint64_t>(field) << 52) | (rBits & kFraction);
}

}  // namespace lotpick::keys::steps
