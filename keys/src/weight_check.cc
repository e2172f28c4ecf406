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
        // Two counts the compiler vectorises, and only where a weight is bad a second look that
        // tells negative from NaN. Plain IEEE comparisons: w > 0 and w >= 0 are false for NaN,
        // and -0.0 is neither below nor above 0.
        std::uint64_t positive = 0;
        std::uint64_t bad = 0;
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const double w = weights[i];
          positive += w > 0.0 ? 1 : 0;
          bad += w >= 0.0 ? 0 : 1;
        }
        count.positive += positive;
        if (bad > 0) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) {
            count.negative |= weights[i] < 0.0;
            count.nan |= std::isnan(weights[i]);
          }
        }
        return count;
      },
      [](WeightCount a, const WeightCount& b) {
        a.positive += b.positive;
        a.negative |= b.negative;
        a.nan |= b.nan;
        return a;
      });
}

void refuseWeights(const WeightCount& count, std::uint64_t k) {
  // The tree's order: its build counts the positive weights before any draw meets a NaN total, so
  // too few positive weights is PosWeights whether or not a NaN is among the rest.
  if (count.negative) {
    refuse(kinds::ErrorKind::NegativeWeight);
  }
  if (count.positive < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
  if (count.nan) {
    refuse(kinds::ErrorKind::BinaryTreeAlgorithmFailed);
  }
}

void refuseTallied(std::span<const double> weights, const WeightTally& tally, std::uint64_t k) {
  if (tally.bad > 0) {
    refuseWeights(countWeights(weights), k);
  } else if (tally.positive < k) {
    refuse(kinds::ErrorKind::PosWeights);
  }
}

}  // namespace lotpick::keys
