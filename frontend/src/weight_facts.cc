/*
 * Reduces a weight vector to a few facts, then picks at most one refusal from them and the sample
 * size without reading the weights again.
 */
#include "weight_facts.h"

#include <algorithm>
#include <cmath>

namespace lotpick::frontend {

WeightFacts factsOf(std::span<const double> weights) {
  WeightFacts facts;
  facts.n = weights.size();
  std::uint64_t positives = 0;
  std::uint64_t bad = 0;  // negative or NaN: w >= 0 is false for both
  for (const double w : weights) {
    positives += w > 0.0 ? 1 : 0;
    bad += w >= 0.0 ? 0 : 1;
  }
  facts.positives = positives;
  // The count does not tell the two kinds apart, so each is searched for: {1, NaN, -2} gives
  // firstNegative 2 and firstNaN 1.
  if (bad > 0) {
    const auto negative =
        std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0.0; });
    if (negative != weights.end()) {
      facts.firstNegative = static_cast<std::uint64_t>(negative - weights.begin());
      facts.firstNegativeValue = *negative;
    }
    const auto nan =
        std::find_if(weights.begin(), weights.end(), [](double w) { return std::isnan(w); });
    if (nan != weights.end()) {
      facts.firstNaN = static_cast<std::uint64_t>(nan - weights.begin());
    }
  }
  return facts;
}

std::optional<kinds::ErrorKind> weightsRefusalOf(const WeightFacts& facts, std::uint64_t count) {
  // Tests presence, so element 0 counts too.
  if (facts.firstNegative) {
    return kinds::ErrorKind::NegativeWeight;
  }
  // NaN is not counted as positive: {1, NaN} stops here for a count of 2, but reaches the NaN test
  // for 1.
  if (facts.positives < count) {
    return kinds::ErrorKind::PosWeights;
  }
  if (facts.firstNaN) {
    return kinds::ErrorKind::BinaryTreeAlgorithmFailed;
  }
  return std::nullopt;
}

}  // namespace lotpick::frontend
