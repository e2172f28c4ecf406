// The scan of the weights that the keys method makes before it draws.
#pragma once

#include <cstdint>
#include <span>

namespace lotpick::keys {

struct WeightCount {
  bool negative = false;       // some weight < 0 (-0.0 is not)
  bool nan = false;            // some weight is NaN
  std::uint64_t positive = 0;  // weights > 0, +inf included
};

// Scans the weights on the calling task arena's threads.
WeightCount countWeights(std::span<const double> weights);

// Raises NegativeWeight for a negative weight, then BinaryTreeAlgorithmFailed for a NaN one (whose
// catalog text names NaN weights, as the tree raises it for them).
void refuseBadWeights(const WeightCount& count);

// refuseBadWeights, then PosWeights when fewer than k weights are positive.
void refuseWeights(const WeightCount& count, std::uint64_t k);

}  // namespace lotpick::keys
