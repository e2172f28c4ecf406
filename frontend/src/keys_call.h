// The keys method's calls of one request.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>

namespace lotpick::frontend {

// One keys call under `seed`, in the module's order: InputWType for weights that are no real
// vector, then k's InputKType and KTooLarge, then the weights checked whole whatever n and k
// (NegativeWeight, PosWeights, NaN's BinaryTreeAlgorithmFailed), then the keys method. Never
// throws.
Result runKeys(const Request& request, std::uint64_t seed, const InterruptFlag* interrupt);

}  // namespace lotpick::frontend
