// The look-ahead of a grouped tree's draws: read-only walks of the draws ahead that ask for the
// lines their descents will need.
#pragma once

#include "module/sampling/tree_walks.h"
#include "module/sampling/weight_tree.h"

#include <cstdint>

namespace lotpick {

// A grouped tree's deep levels lie beyond the caches, where each level of a descent would wait on
// a miss; so the three draws ahead are walked, read-only, on the tree as it is, each one part
// further than the last time, and the lines of the part it enters next are asked for. Before
// draw i descends: draw i + 3's walk through the top finds its group of band A; draw i + 2's walk
// through that group, asked for one draw ago, finds its group of band B; draw i + 1's walk through
// that one finds its record of depth L - 1. The removals and the smaller totals in between rarely
// change a walk's way, and a wrong guess costs only the wasted fetches: the descents never read
// what the look-ahead found. Near the end of a batch the draws ahead have no variate yet and go
// unpredicted, so the variates are taken as ever.
class LookAhead {
 public:
  // The stages for draw i, before its descent. `ahead` holds the variates of the draws after i
  // (`count` of them, in this batch), `total` is the remaining total that scales them.
  void advance(const WeightTree& tree, const double* ahead, std::uint32_t count, double total) {
    constexpr ReadOnlyWalk kReadOnly{};
    if (intoBPending_) {
      prefetchDeepRecord(tree, walkBandB(tree, intoB_, kReadOnly).position);
    }
    intoBPending_ = intoAPending_;
    if (intoAPending_) {
      intoB_ = walkBandA(tree, intoA_, kReadOnly);
      prefetchGroup(tree.bandB, intoB_.group);
    }
    intoAPending_ = count >= kDrawsAhead;
    if (intoAPending_) {
      intoA_ = walkTop(tree, ahead[kDrawsAhead - 1] * total, kReadOnly);
      prefetchGroup(tree.bandA, intoA_.group);
    }
  }

 private:
  static constexpr std::uint32_t kDrawsAhead = 3;  // the top's walk is for draw i + 3
  GroupEntry intoA_{};         // draw i + 2's entry into band A, found one draw ago
  GroupEntry intoB_{};         // draw i + 1's entry into band B
  bool intoAPending_ = false;  // whether intoA_ holds a walk not taken further yet
  bool intoBPending_ = false;  // the same for intoB_
};

}  // namespace lotpick
