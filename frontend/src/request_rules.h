// The rules of a request that hold before anything is called: the refusals of options a method
// does not take, the thread count, and the shape rule for weights.
#pragma once

#include <lotpick/frontend.h>

#include <cstddef>
#include <vector>

namespace lotpick::frontend {

// The weights' extents as the host holds them: two at least, a 1-by-n row when none are given.
std::vector<std::size_t> hostDims(const Weights& weights);

// The module's vector rule: real, and one row or one column once trailing extents of 1 past the
// second are dropped. What fails it is refused as InputWType by both methods.
bool isRealVector(const Weights& weights);

// The keys library's thread count for an accepted request: 0 (every core) when none is given,
// else the count capped to kMostThreads.
unsigned keysThreads(const std::optional<std::int64_t>& threads);

// The failure of a misuse, with its one wording.
Failure misuseFailure(Misuse misuse, const Request& request);

}  // namespace lotpick::frontend
