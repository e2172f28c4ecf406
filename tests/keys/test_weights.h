// Weight vectors for the keys method's tests: every kind of weight that the key treats apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace lotpick::keys::test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
inline constexpr double kLargest = std::numeric_limits<double>::max();

// Weights of every kind: zeros of both signs, subnormal, tiny, ordinary, huge and infinite.
inline std::vector<double> mixedWeights(std::uint64_t n, std::uint64_t seed) {
  const double kinds[] = {0.0, -0.0, kSmallest, 1e-310, 1e-200, 0.5, 1.0, 3.0, 1e200, kLargest};
  std::mt19937_64 bits(seed);
  std::vector<double> w(n);
  for (double& x : w) {
    const std::uint64_t pick = bits() % 16;
    x = pick < 10 ? kinds[pick] : std::ldexp(static_cast<double>(bits() >> 11), -53 + 4);
  }
  return w;
}

inline std::vector<double> lognormalWeights(std::uint64_t n, std::uint64_t seed) {
  std::mt19937_64 bits(seed);
  std::lognormal_distribution<double> lognormal(0.0, 1.0);
  std::vector<double> w(n);
  for (double& x : w) {
    x = lognormal(bits);
  }
  return w;
}

// Weights of every kind the key treats apart, and ordinary ones between.
inline std::vector<double> edgeWeights(std::uint64_t n, std::uint64_t seed) {
  const double kinds[] = {0.0, -0.0, kSmallest, 0x1p-1060, 1e-310, 0x1p-1022, 1e-200,
                          0.5, 1.0,  3.0,       1e200,     1e300,  kLargest,  kInf};
  constexpr std::uint64_t kKinds = sizeof kinds / sizeof kinds[0];
  std::mt19937_64 bits(seed);
  std::vector<double> w(n);
  for (double& x : w) {
    const std::uint64_t pick = bits() % (2 * kKinds);
    x = pick < kKinds ? kinds[pick] : std::ldexp(static_cast<double>(bits() >> 11), -53 + 4);
  }
  return w;
}

}  // namespace lotpick::keys::test
