// Builds for tests only: trees grouped from a smaller depth than a call's, and trees in memory
// that the test places itself. Nothing in the plug-in calls these.
#pragma once

#include "module/sampling/weight_tree.h"

#include <cstdint>

namespace lotpick {

// The memory of one tree: two blocks of 2n - 1 doubles, zero-filled and aligned to 8 bytes at
// least (where they sit on their lines decides only where the groups start), and the path's
// L + 1 words.
struct TreeScratch {
  double* first;
  double* second;
  std::uint32_t* path;
};

// buildWeightTree with trees of depth `groupedFrom` (kBandedDepths .. 32) and deeper grouped, in
// scratch of the call.
WeightTree buildWeightTreeGroupedFrom(const double* weights, std::uint32_t n, std::uint32_t k,
                                      std::uint32_t groupedFrom);

// The same in memory given by the caller.
WeightTree buildWeightTreeIn(const TreeScratch& scratch, const double* weights, std::uint32_t n,
                             std::uint32_t k, std::uint32_t groupedFrom);

}  // namespace lotpick
