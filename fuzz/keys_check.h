// The keys method on a fuzzed call's weights and sample size, checked against an oracle.
#pragma once

#include "fuzz/call_plan.h"

#include <string>

namespace lotpick::reliability {

// Takes the plan's w bytes as doubles (for some plans tiled to a few blocks of 4096 elements, so
// that several threads share the work) and k's first eight as the sample
// size, and samples by keys. Checks: the refusal that the order of the checks predicts (InputKType,
// KTooLarge, NegativeWeight, BinaryTreeAlgorithmFailed for NaN, PosWeights), with its catalog
// text; otherwise the row equals the plain sort of every positive weight's key, on 1 and 2
// threads, and when the weights are cut into chunks and merged. Returns what failed, or an empty
// string.
std::string checkKeys(const CallPlan& plan);

}  // namespace lotpick::reliability
