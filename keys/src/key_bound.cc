#include "key_bound.h"

#include "kernels.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <array>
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
  // Runs of consecutive elements spread evenly over the weights, so that the block kernel computes
  // their keys at its own speed.
  constexpr std::uint64_t kRuns = 16;
  constexpr std::uint64_t kRun = 1024;
  constexpr std::uint64_t kSample = kRuns * kRun;
  const std::uint64_t n = weights.size();
  if (n < 16 * kSample || 4 * k >= 3 * n) {
    return kNeverKey;
  }
  const BlockKernel kernel = blockKernel();
  const KeyBound everyKey = keyBoundOf(kNeverKey);
  std::vector<std::uint64_t> sample(kSample, kNeverKey);  // zero weights' stay kNeverKey
  // The runs in parallel: on many threads at n near 10^6, one thread's 16384 exact keys would be
  // a good part of the call.
  tbb::parallel_for(std::uint64_t{0}, kRuns, [&](std::uint64_t r) {
    std::array<Candidate, kRun> run{};
    WeightTally tally;  // the call's own pass counts every weight
    const std::uint64_t first = r * (n / kRuns);
    const std::uint64_t kept =
        kernel(weights.data() + first, kRun, offset + first, seed, everyKey, run.data(), tally);
    for (std::uint64_t j = 0; j < kept; ++j) {
      sample[r * kRun + j] = run[j].key;
    }
  });
  const double share = static_cast<double>(k) / static_cast<double>(n);
  const double rank =
      share * kSample + 4 * std::sqrt(static_cast<double>(kSample) * share * (1 - share)) + 16;
  if (rank >= kSample) {
    return kNeverKey;
  }
  const auto at = sample.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(sample.begin(), at, sample.end());
  return *at;
}

}  // namespace lotpick::keys
