// The steps of a walk from the root towards a leaf, through each part of the tree's storage: one
// turn at a record, and the walks through the top, a group of a band and the deep level. What a
// walk does with the records it passes is chosen at compile time: the draw's own descent (beside
// a walk ahead) records them for the refresh, a walk ahead only reads.
#pragma once

#include "module/sampling/weight_tree.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace lotpick {

// The smallest positive normal double, 2^-1022. After a right turn, target - pivot can come out
// subnormal or 0 (an exact cancellation, or a total made of subnormals); lifting it to 2^-1022
// keeps a positive target positive, so it cannot fall onto a zero-weight leaf at the left edge of
// the subtree that it entered. The upper bound applied next takes it down again when that
// subtree's whole total is below 2^-1022.
inline constexpr double kTargetFloor = 0x1p-1022;

// The target below a right turn at `record`, whichever way the turn goes.
inline double targetOnRight(const double* record, double target) {
  double shifted = target - record[0];
  shifted = shifted < kTargetFloor ? kTargetFloor : shifted;
  const double cap = record[1];
  return shifted > cap ? cap : shifted;
}

// One level of a walk at internal node `record`: returns the turn, 0 left or 1 right, and leaves
// in `target` the target below. A target equal to the left total goes left; a NaN target fails
// that test and goes right at every node, so it stays inside the tree. After a right turn, floor
// first, then ceiling: when the right total itself is below 2^-1022 the target must end as that
// total, not as the floor. The ceiling undoes rounding that would carry the target past this
// subtree's total (and onto a zero-weight leaf at its right edge). Both are written
// (t < floor ? floor : t) and (t > s ? s : t), false for NaN, leaving a NaN as it is.
//
// The turn is a select, not a branch: for a random target it is a coin flip, which as a branch
// costs a misprediction at about half the levels; as a select it costs a dependency of the next
// load on the comparison, and the lines of a big tree's deep levels are asked for ahead of the
// walk (see look_ahead.h) rather than found by running ahead on a guess.
inline std::uint32_t turn(const double* record, double& target) {
  const bool left = record[0] >= target;
  const double shifted = targetOnRight(record, target);
  target = left ? target : shifted;
  return left ? 0u : 1u;
}

// The target below a turn at `record` whose way, `right` (0 or 1), is already known: on a right
// turn targetOnRight's, bit for bit; on a left turn `target` itself. Nothing here waits on a
// comparison: the pivot, the floor and the cap are picked by the known turn, and on a left turn
// they are +0.0, -infinity and +infinity, which leave every target as it is (-0.0 and NaN
// included), so the target's chain is one subtraction, one max and one min a level. They are
// picked by tables and a mask, not by `right ? .. : ..`: g++ makes a branch of that, and the known
// turns are coin flips all the same. The cap is max(right total, bound) with a bound of -infinity
// on a right turn, which leaves every total as it is: a draw from a finite total has no NaN total.
struct KnownTurn {
  std::uint64_t pivotMask;
  double floor;
  double capBound;
};
inline constexpr KnownTurn kKnownTurns[2] = {
    {0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
    {~std::uint64_t{0}, kTargetFloor, -std::numeric_limits<double>::infinity()}};

inline double targetAfterKnownTurn(const double* record, std::uint32_t right, double target) {
  const KnownTurn& known = kKnownTurns[right];
  const auto pivot =
      std::bit_cast<double>(std::bit_cast<std::uint64_t>(record[0]) & known.pivotMask);
  const double total = record[1];
  const double cap = total < known.capBound ? known.capBound : total;
  double shifted = target - pivot;
  shifted = shifted < known.floor ? known.floor : shifted;
  return shifted > cap ? cap : shifted;
}

// Two levels of a walk at once: the turn at `record`, then the turn at the child taken, whose
// records lie side by side at `children` (the left child's, then the right child's). Returns
// 2 (first turn) + second turn, 0 .. 3, and leaves in `target` the target two levels below: the
// same turns and the same target, bit for bit, as two calls of turn.
//
// A walk's time is its chain of dependent steps: one turn waits for its record's load, the next
// load waits for the turn. Here both children's records are loaded with the parent's, and the
// second turn is taken on both sides, with the target each side would have, before the first is
// known; one load, the first turn's arithmetic and the second comparison are left on the chain for
// two levels, where two single turns put two loads and two comparisons on it. The side not taken
// costs a few instructions that run beside the chain; its results are dropped.
inline std::uint32_t turnPair(const double* record, const double* children, double& target) {
  const bool left = record[0] >= target;
  double onLeft = target;
  double onRight = targetOnRight(record, target);
  const std::uint32_t belowLeft = turn(children, onLeft);
  const std::uint32_t belowRight = turn(children + 2, onRight);
  target = left ? onLeft : onRight;
  // The turn number by a mask, not by `left ? .. : ..`: g++ makes a branch of that, and a branch
  // on a coin flip costs a misprediction every other pair.
  const std::uint32_t rightMask = std::uint32_t{0} - static_cast<std::uint32_t>(!left);
  return (rightMask & (2 + belowRight)) | (~rightMask & belowLeft);
}

// The walks beside a descent are forced inline: each is a short loop of selects in the draw
// loop's hot path, and called out of line they would cost a call, a spill of the target and a
// reload per group.
//
// What a walk does with each internal node that it passes, at path slot `slot` (its depth).
struct ReadOnlyWalk {
  static void pass(std::uint32_t /*slot*/, std::uint32_t /*node*/, double* /*record*/) {}
};

// The descent's: the node into tree.path, its record into `records`, both by depth.
struct RecordingWalk {
  std::uint32_t* path;
  double** records;
  void pass(std::uint32_t slot, std::uint32_t node, double* record) const {
    path[slot] = node;
    records[slot] = record;
  }
};

// Where a walk enters a group of a band, and its target on arrival.
struct GroupEntry {
  std::uint32_t group;
  double target;
};

// Where a walk enters the deep level (depth L - 1): position p, node t/2 - 1 + p.
struct DeepEntry {
  std::uint32_t position;
  double target;
};

// The walk through the top levels of a grouped tree: the group of band A that `target` enters.
template <class Walk>
[[gnu::always_inline]] inline GroupEntry walkTop(const WeightTree& tree, double target,
                                                 const Walk& walk) {
  std::uint32_t node = 0;
  for (std::uint32_t d = 0; d < tree.firstGrouped; ++d) {
    double* const record = topRecord(tree, node);
    walk.pass(d, node, record);
    node = 2 * node + 1 + turn(record, target);
  }
  return {node - ((std::uint32_t{1} << tree.firstGrouped) - 1), target};
}

// The walk through one group from its slot 1, 5 levels, where the group's root lies at depth
// `groupDepth`: returns the number of the subtree below it that the target enters, counted left
// to right across the whole depth groupDepth + 5, and leaves the target in entry.target.
template <class Walk>
[[gnu::always_inline]] inline std::uint32_t walkGroup(double* band, std::uint32_t groupDepth,
                                                      GroupEntry& entry, const Walk& walk) {
  std::uint32_t local = 1;
  for (std::uint32_t level = 0; level < kBandLevels; ++level) {
    double* const record = groupRecord(band, entry.group, local);
    walk.pass(groupDepth + level, groupSlotNode(groupDepth, entry.group, level, local), record);
    local = 2 * local + turn(record, entry.target);
  }
  return (entry.group << kBandLevels) + local - (std::uint32_t{1} << kBandLevels);
}

// Through band A's group: the group of band B entered below it.
template <class Walk>
GroupEntry walkBandA(const WeightTree& tree, GroupEntry entry, const Walk& walk) {
  const std::uint32_t below = walkGroup(tree.bandA, tree.firstGrouped, entry, walk);
  return {below, entry.target};
}

// Through band B's group: the position in the deep level entered below it.
template <class Walk>
DeepEntry walkBandB(const WeightTree& tree, GroupEntry entry, const Walk& walk) {
  const std::uint32_t below = walkGroup(tree.bandB, tree.firstGrouped + kBandLevels, entry, walk);
  return {below, entry.target};
}

// Two walks in lockstep: a draw's own descent (`walk`, at `entry`) and a read-only walk of a
// later draw (at `ahead`), one level of each per step. The two are independent chains of loads
// and selects, and side by side each one's latency hides the other's. Each ends where the single
// walks above would.
template <class Walk>
[[gnu::always_inline]] inline void walkTopBeside(const WeightTree& tree, GroupEntry& entry,
                                                 GroupEntry& ahead, const Walk& walk) {
  std::uint32_t node = 0;
  std::uint32_t other = 0;
  for (std::uint32_t d = 0; d < tree.firstGrouped; ++d) {
    double* const record = topRecord(tree, node);
    const double* const otherRecord = topRecord(tree, other);
    walk.pass(d, node, record);
    node = 2 * node + 1 + turn(record, entry.target);
    other = 2 * other + 1 + turn(otherRecord, ahead.target);
  }
  const std::uint32_t firstOfDepth = (std::uint32_t{1} << tree.firstGrouped) - 1;
  entry.group = node - firstOfDepth;
  ahead.group = other - firstOfDepth;
}

// The subtrees that two walks through groups of one band enter below them, as walkGroup's.
struct BelowGroups {
  std::uint32_t entry;
  std::uint32_t ahead;
};

template <class Walk>
[[gnu::always_inline]] inline BelowGroups walkGroupBeside(double* band, std::uint32_t groupDepth,
                                                          GroupEntry& entry, GroupEntry& ahead,
                                                          const Walk& walk) {
  std::uint32_t local = 1;
  std::uint32_t other = 1;
  for (std::uint32_t level = 0; level < kBandLevels; ++level) {
    double* const record = groupRecord(band, entry.group, local);
    const double* const otherRecord = groupRecord(band, ahead.group, other);
    walk.pass(groupDepth + level, groupSlotNode(groupDepth, entry.group, level, local), record);
    local = 2 * local + turn(record, entry.target);
    other = 2 * other + turn(otherRecord, ahead.target);
  }
  constexpr std::uint32_t kBelow = std::uint32_t{1} << kBandLevels;
  return {(entry.group << kBandLevels) + local - kBelow,
          (ahead.group << kBandLevels) + other - kBelow};
}

// Sets the drawn leaf's weight to +0.0 and recomputes the totals on its path, bottom up, along
// the records of the path's internal nodes (records[0 .. depth - 1], root first; their nodes in
// tree.path): the sums of a plain tree's refresh in the same order, sibling + node, so that the
// tree is again, bit for bit, the tree that a build over the remaining weights gives.
inline void refreshAlong(const WeightTree& tree, std::uint32_t leaf, std::uint32_t depth,
                         double* const* records) {
  std::uint32_t node = leaf;
  double total = 0.0;
  records[depth - 1][(node - 1) & 1] = total;
  for (std::uint32_t i = depth; i-- > 0;) {
    const std::uint32_t side = (node - 1) & 1;
    total = records[i][side ^ 1] + total;
    const std::uint32_t parent = tree.path[i];
    if (i == 0) {
      *tree.root = total;
    } else {
      records[i - 1][(parent - 1) & 1] = total;
    }
    assert(nodeInvariantHolds(tree, parent));
    node = parent;
  }
}

}  // namespace lotpick
