// The k draws of one call.
#pragma once

#include "module/random/uniform_source.h"
#include "module/sampling/weight_tree.h"

#include <cstdint>

namespace lotpick {

// Draws k (1 .. n) distinct elements from the tree, each with probability proportional to its
// remaining weight, and writes their 1-based numbers to out[0 .. k - 1] in the order drawn. Takes
// exactly k variates from the source, in batches of at most 100. While a weight of +infinity
// remains, the remaining total is +infinity and a draw takes the lowest-numbered such weight,
// whatever its variate. Raises BinaryTreeAlgorithmFailed when a descent ends without an element
// of positive weight, when the remaining total is NaN (an undrawn NaN weight), and when it is
// +infinity with no weight of +infinity left (finite weights whose sum overflowed).
void drawSample(WeightTree& tree, std::uint32_t k, double* out, UniformSource& source);

}  // namespace lotpick
