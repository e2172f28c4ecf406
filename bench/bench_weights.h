// The weight vectors that every benchmark runs on.
#pragma once

#include <cstdint>
#include <vector>

namespace lotpick::bench {

enum class Skew : std::int64_t {
  Uniform = 0,    // uniform random on (0, 1), fixed seed
  LogNormal = 1,  // exp(N(0, 3^2)): a few elements carry most of the mass
};

// The n weights of one distribution, made once per process from a fixed seed and then shared, so
// that every benchmark of a size sees the same values.
const std::vector<double>& benchWeights(std::uint32_t n, Skew skew);

}  // namespace lotpick::bench
