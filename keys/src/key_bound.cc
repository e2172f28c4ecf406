#include "key_bound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace lotpick::keys {

KeyBound keyBoundOf(std::uint64_t key) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (key == kNeverKey) {
    return {key, kInf};
  }
  // The key's value is 2^(field - 1080) * 1.fraction (element_key.cc); field 0 holds only the
  // keys of +inf weights, below every finite weight's: a threshold of 0 passes over every finite
  // weight (1 - U > 0 always) and no +inf one (inf * 0 is NaN, and the comparison is false).
  const auto field = static_cast<int>(key >> 52);
  if (field == 0) {
    return {key, 0.0};
  }
  const int exponent = field - 1080;
  if (exponent > 1023) {
    return {key, kInf};
  }
  if (exponent < -1022) {
    return {key, 0x1p-1020};
  }
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  const auto mantissa = std::bit_cast<double>((key & kFraction) | (std::uint64_t{1023} << 52));
  // mantissa * (1 + 2^-40) is below 2 + 2^-39: ldexp overflows to +inf only past the range.
  return {key, std::ldexp(mantissa * (1.0 + 0x1p-40), exponent)};
}

std::uint64_t sampledBound(std::span<const double> weights, std::uint64_t offset, std::uint64_t k,
                           std::uint64_t seed) {
  constexpr std::uint64_t kSample = std::uint64_t{1} << 14;
  const std::uint64_t n = weights.size();
  if (n < 16 * kSample || 4 * k >= 3 * n) {
    return kNeverKey;
  }
  std::vector<std::uint64_t> sample(kSample);
  const std::uint64_t step = n / kSample;
  for (std::uint64_t j = 0; j < kSample; ++j) {
    const double w = weights[j * step];
    sample[j] = w > 0.0 ? elementKey(w, offset + j * step, seed) : kNeverKey;
  }
  std::sort(sample.begin(), sample.end());
  const double share = static_cast<double>(k) / static_cast<double>(n);
  const double rank =
      share * kSample + 4 * std::sqrt(static_cast<double>(kSample) * share * (1 - share)) + 16;
  return rank < kSample ? sample[static_cast<std::size_t>(rank)] : kNeverKey;
}

}  // namespace lotpick::keys
