#include "weight_check.h"

#include "keys_errors.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <cmath>

namespace lotpick::keys {

WeightCount countWeights(std::span<const double> weights) {
  using Range = tbb::blocked_range<std::size_t>;
  constexpr std::size_t kGrain = std::size_t{1} << 16;
  return tbb::parallel_reduce(
      Range(0, weights.size(), kGrain), WeightCount{},
      [&](const Range& range, WeightCount count) {
        std::uint64_t positive = 0;
        bool negative = false;
        bool nan = false;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const double w = weights[i];
          // Plain IEEE comparisons: both false for NaN, and -0.0 is neither below nor above 0.
          positive += w > 0.0 ? 1 : 0;
          negative |= w < 0.0;
          nan |= std::isnan(w);
        }
        count.positive += positive;
        count.negative |= negative;
        count.nan |= nan;
        return count;
      },
      [](WeightCount a, const WeightCount& b) {
        a.positive += b.positive;
        a.negative |= b.negative;
        a.nan |= b.nan;
        return a;
      });
}

void refuseBadWeights(const WeightCount& count) {
  if (count.negative) {
    refuse(kinds::ErrorKind::NegativeWeight);
  }
  if (count.nan) {
    refuse(kinds::ErrorKind::BinaryTreeAlgorithmFailed);
  }
}

void refuseWeights(const WeightCount& count, std::uint64_t k) {
  refuseBadWeights(count);
  if (count.positive < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
}

}  // namespace lotpick::keys
