// The k draws of one call.
#pragma once

#include "module/random/uniform_source.h"
#include "module/sampling/weight_tree.h"

#include <cstdint>

namespace lotpick {

// Draws k (1 .. n) distinct elements from the tree, each with probability proportional to its
// remaining weight, and writes their 1-based numbers to out[0 .. k - 1] in the order drawn. Takes
// exactly k variates from the source, in batches of at most 100. Raises
// BinaryTreeAlgorithmFailed when a descent ends without an element of positive weight, and when
// the remaining weights are finite but their total overflowed to +infinity.
void drawSample(WeightTree& tree, std::uint32_t k, double* out, UniformSource& source);

}  // namespace lotpick
