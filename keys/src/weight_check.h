// The refusal of bad weights: from the counts that the kernel pass makes, and the scan that tells
// a negative weight from a NaN one (or counts the weights where no kernel pass runs, at k = 0).
#pragma once

#include "element_key.h"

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

// NegativeWeight, then PosWeights when fewer than k weights are positive, then
// BinaryTreeAlgorithmFailed for a NaN one (whose catalog text names NaN weights, as the tree
// raises it for them): the order in which the tree meets them.
void refuseWeights(const WeightCount& count, std::uint64_t k);

// refuseWeights for `weights`, whose counts a kernel pass made: it counts the bad weights without
// telling negative from NaN, so where there are any the weights are scanned again to tell.
void refuseTallied(std::span<const double> weights, const WeightTally& tally, std::uint64_t k);

}  // namespace lotpick::keys
