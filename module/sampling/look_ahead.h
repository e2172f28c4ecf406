// The look-ahead of a grouped tree's draws: read-only walks of the draws ahead that ask for the
// lines their descents will need.
#pragma once

#include "module/sampling/tree_walks.h"
#include "module/sampling/weight_tree.h"

#include <array>
#include <bit>
#include <cassert>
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
//
// The walks are as long as the descent through the same parts, about 20 dependent level steps a
// draw, and run one after another they add their latencies to the draw's. So a draw's descent
// takes them along (descendBeside): the top, band A and band B are each one loop that takes a
// level of the descent and a level of the walk ahead per step, two independent chains whose
// latencies overlap. A draw from a total of +infinity, which does not descend, runs them alone
// (advance), to the same state.
class LookAhead {
 public:
  // The stages for draw i, alone. `ahead` holds the variates of the draws after i (`count` of
  // them, in this batch), `total` is the remaining total that scales them.
  void advance(const GroupedStorage& tree, const double* ahead, std::uint32_t count, double total) {
    constexpr ReadOnlyWalk kReadOnly{};
    takeInRemoval(tree, ahead, count);
    if (intoBPending_) {
      Entries<1> lastB{intoB_};
      tree.deep.prefetchAround(walkGroup(tree.bandB, depthOfBandB(tree), lastB, kReadOnly)[0]);
    }
    intoBPending_ = intoAPending_;
    if (intoAPending_) {
      Entries<1> lastA{intoA_};
      intoB_ = {walkGroup(tree.bandA, tree.firstGrouped, lastA, kReadOnly)[0], lastA[0].target};
      tree.bandB.prefetch(intoB_.group);
    }
    intoAPending_ = count >= kDrawsAhead;
    if (intoAPending_) {
      Entries<1> nextA{GroupEntry{0, ahead[kDrawsAhead - 1] * total}};
      walkTop(tree, nextA, kReadOnly);
      intoA_ = nextA[0];
      tree.bandA.prefetch(intoA_.group);
    }
  }

  // Draw i's own descent (recorded by `walk`) through the top and both bands with the three
  // stages beside it, two lanes a walk: the top beside draw i + 3's walk, band A beside draw
  // i + 2's, band B beside draw i + 1's. Asks for the same lines as advance, each as soon as its
  // walk has found it, and leaves the same state; returns where the descent enters the deep
  // level.
  template <class Walk>
  [[gnu::always_inline]] DeepEntry descendBeside(const GroupedStorage& tree, double target,
                                                 const double* ahead, std::uint32_t count,
                                                 double total, const Walk& walk) {
#ifndef NDEBUG
    LookAhead alone = *this;  // the same stages run apart must end in the same state
    alone.advance(tree, ahead, count, total);
#endif
    takeInRemoval(tree, ahead, count);
    // A stage without a draw to walk walks a target of 0 from group 0; its result is dropped.
    const bool topPending = count >= kDrawsAhead;
    Entries<2> top{GroupEntry{0, target},
                   GroupEntry{0, topPending ? ahead[kDrawsAhead - 1] * total : 0.0}};
    walkTop(tree, top, walk);
    if (topPending) {
      tree.bandA.prefetch(top[1].group);
    }
    Entries<2> inA{top[0], intoAPending_ ? intoA_ : GroupEntry{0, 0.0}};
    const std::array<std::uint32_t, 2> fromA = walkGroup(tree.bandA, tree.firstGrouped, inA, walk);
    if (intoAPending_) {
      tree.bandB.prefetch(fromA[1]);
    }
    Entries<2> inB{GroupEntry{fromA[0], inA[0].target},
                   intoBPending_ ? intoB_ : GroupEntry{0, 0.0}};
    const std::array<std::uint32_t, 2> fromB = walkGroup(tree.bandB, depthOfBandB(tree), inB, walk);
    if (intoBPending_) {
      tree.deep.prefetchAround(fromB[1]);
    }
    intoBPending_ = intoAPending_;
    intoB_ = {fromA[1], inA[1].target};
    intoAPending_ = topPending;
    intoA_ = top[1];
    assert(sameState(alone));
    return {fromB[0], inB[0].target};
  }

  // The removal of draw i - 1, for draw i's stages: the leaf drawn, its depth and its weight.
  void noteRemoval(std::uint32_t leaf, std::uint32_t depth, double weight) {
    removed_ = {leaf, depth, weight, true};
  }

 private:
  // A removal not yet taken into the walks' targets.
  struct Removal {
    std::uint32_t leaf;
    std::uint32_t depth;
    double weight;
    bool pending;
  };

  // Moves the targets of the walks under way (draw i + 2's into band A, draw i + 1's into band
  // B, each found on the tree before draw i - 1's removal) to where that removal took them: a
  // target is its variate times the remaining total less the weight to the left of its group,
  // so it loses the variate times the weight removed, and gains the weight back where the leaf
  // lies left of the group. Without this the guesses go astray after each heavy weight drawn
  // (the removals of draws i and i + 1 are not known yet, so some still do). Only the guesses
  // move: the descents never read them.
  void takeInRemoval(const GroupedStorage& tree, const double* ahead,
                     [[maybe_unused]] std::uint32_t count) {
    if (!removed_.pending) {
      return;
    }
    removed_.pending = false;
    const auto moved = [&](GroupEntry& entry, std::uint32_t groupDepth, double u) {
      const std::uint32_t position =
          ((removed_.leaf + 1) >> (removed_.depth - groupDepth)) - (std::uint32_t{1} << groupDepth);
      entry.target -= u * removed_.weight;
      if (position < entry.group) {
        entry.target += removed_.weight;
      }
    };
    // A stage is pending only where its draw's variate was in the batch when its walk began.
    if (intoBPending_) {
      assert(count >= 1);
      moved(intoB_, depthOfBandB(tree), ahead[0]);  // draw i + 1's
    }
    if (intoAPending_) {
      assert(count >= 2);
      moved(intoA_, tree.firstGrouped, ahead[1]);  // draw i + 2's
    }
  }

  // Whether the pending stages agree with `other`'s, found and targets bit for bit (a stage not
  // pending holds whatever it held). For debug-build asserts.
  [[nodiscard]] bool sameState(const LookAhead& other) const {
    const auto same = [](const GroupEntry& a, const GroupEntry& b) {
      return a.group == b.group &&
             std::bit_cast<std::uint64_t>(a.target) == std::bit_cast<std::uint64_t>(b.target);
    };
    return intoAPending_ == other.intoAPending_ && intoBPending_ == other.intoBPending_ &&
           (!intoAPending_ || same(intoA_, other.intoA_)) &&
           (!intoBPending_ || same(intoB_, other.intoB_));
  }

  // The depth of the roots of band B's groups.
  static std::uint32_t depthOfBandB(const GroupedStorage& tree) {
    return tree.firstGrouped + kBandLevels;
  }

  static constexpr std::uint32_t kDrawsAhead = 3;  // the top's walk is for draw i + 3
  GroupEntry intoA_{};         // draw i + 2's entry into band A, found one draw ago
  GroupEntry intoB_{};         // draw i + 1's entry into band B
  bool intoAPending_ = false;  // whether intoA_ holds a walk not taken further yet
  bool intoBPending_ = false;  // the same for intoB_
  Removal removed_{};          // draw i - 1's, until draw i takes it in
};

}  // namespace lotpick
