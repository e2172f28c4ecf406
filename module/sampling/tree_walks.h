// The steps of a walk from the root towards a leaf, through each part of the tree's storage: one
// turn at a record, and the walks through the top and a group of a band; the walk up from a leaf;
// and the refresh of the totals along a path. What a walk does with the records it passes is
// chosen at compile time: the draw's own descent records them for the refresh, a walk ahead only
// reads.
#pragma once

#include "module/sampling/weight_tree.h"

#include <array>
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

// What a walk does with each internal node that it passes, at path slot `slot` (its depth):
// nothing (a walk ahead), the node alone (a plain tree's path), or the node and its record (a
// grouped tree's path, whose records the refresh then reads back from `records`).
struct ReadOnlyWalk {
  static void pass(std::uint32_t /*slot*/, std::uint32_t /*node*/, double* /*record*/) {}
};

struct PathWalk {
  std::uint32_t* path;
  void pass(std::uint32_t slot, std::uint32_t node, double* /*record*/) const { path[slot] = node; }
};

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

// The walks through a grouped tree's top and through one group of a band, for `Lanes` walks in
// lockstep, a level of each per step: lane 0 is passed to `walk` (a draw's own descent, or a walk
// ahead alone), the other lanes are read-only walks of later draws. Each lane is an independent
// chain of loads and selects, so side by side each one's latency hides the others'; each lane
// ends where it would alone. They are forced inline: each is a short loop of selects in the draw
// loop's hot path, and called out of line they would cost a call, a spill of the targets and a
// reload per group.
template <std::size_t Lanes>
using Entries = std::array<GroupEntry, Lanes>;

// Through the top: leaves in each lane the group of band A that its target enters.
template <std::size_t Lanes, class Walk>
[[gnu::always_inline]] inline void walkTop(const GroupedStorage& tree, Entries<Lanes>& lanes,
                                           const Walk& walk) {
  std::array<std::uint32_t, Lanes> node{};
  for (std::uint32_t d = 0; d < tree.firstGrouped; ++d) {
    walk.pass(d, node[0], tree.top.record(node[0]));
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      node[lane] = 2 * node[lane] + 1 + turn(tree.top.record(node[lane]), lanes[lane].target);
    }
  }
  const std::uint32_t firstOfDepth = (std::uint32_t{1} << tree.firstGrouped) - 1;
  for (std::size_t lane = 0; lane < Lanes; ++lane) {
    lanes[lane].group = node[lane] - firstOfDepth;
  }
}

// Through each lane's group of `band` from its slot 1, 5 levels, where the groups' roots lie at
// depth `groupDepth`: returns the number of the subtree below that each lane enters, counted
// left to right across the whole depth groupDepth + 5, and leaves each lane's target in its
// entry.
template <std::size_t Lanes, class Walk>
[[gnu::always_inline]] inline std::array<std::uint32_t, Lanes> walkGroup(const Band& band,
                                                                         std::uint32_t groupDepth,
                                                                         Entries<Lanes>& lanes,
                                                                         const Walk& walk) {
  std::array<std::uint32_t, Lanes> local{};
  local.fill(1);
  for (std::uint32_t level = 0; level < kBandLevels; ++level) {
    double* const mine = band.record(lanes[0].group, local[0]);
    walk.pass(groupDepth + level, groupSlotNode(groupDepth, lanes[0].group, level, local[0]), mine);
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      local[lane] =
          2 * local[lane] + turn(band.record(lanes[lane].group, local[lane]), lanes[lane].target);
    }
  }
  constexpr std::uint32_t kBelow = std::uint32_t{1} << kBandLevels;
  std::array<std::uint32_t, Lanes> below{};
  for (std::size_t lane = 0; lane < Lanes; ++lane) {
    below[lane] = (lanes[lane].group << kBandLevels) + local[lane] - kBelow;
  }
  return below;
}

// The path to `leaf`, recorded by `walk` as a descent to it would have: the internal nodes above
// it by depth, root first. Returns the leaf's depth, the number of path slots written.
template <class Walk>
std::uint32_t walkUpFrom(const WeightTree& tree, std::uint32_t leaf, const Walk& walk) {
  const std::uint32_t depth = depthOf(leaf);
  std::uint32_t node = leaf;
  for (std::uint32_t i = depth; i-- > 0;) {
    node = (node - 1) / 2;
    walk.pass(i, node, recordOf(tree, node));
  }
  return depth;
}

// Sets the drawn leaf's weight to +0.0 and recomputes the totals on its path, bottom up, so that
// the tree is again, bit for bit, the tree that a build over the remaining weights gives. The
// path's internal nodes are tree.path[0 .. depth - 1], root first; for a node c >= 1 whose parent
// is at path slot i, `totals.total(i, c)` is where c's total lives and `totals.siblingTotal(i, c)`
// its sibling's, the other half of the same record. Only the nodes on the path change, so
// checking those keeps the invariant of the whole tree.
//
// Each step reads the sibling's total from the same record and stores the parent's total into
// the record above; whether the node is a left or a right child needs no branch. The sum is
// formed sibling + node, the order of the build's right + left on one side and swapped on the
// other: IEEE addition commutes bit for bit except in the payload of a NaN, and a NaN weight never
// gets past the check of the total to this point. The node's new total is carried in a register
// from level to level, so the chain of sums does not wait on a store to come back as a load. The
// root (path slot 0) keeps its total in a slot of its own, written after the loop.
template <class Totals>
[[gnu::always_inline]] inline void refreshPath(const WeightTree& tree, std::uint32_t leaf,
                                               std::uint32_t depth, const Totals& totals) {
  std::uint32_t node = leaf;
  double total = 0.0;
  *totals.total(depth - 1, node) = total;
  for (std::uint32_t i = depth; i-- > 1;) {
    total = totals.siblingTotal(i, node) + total;
    const std::uint32_t parent = tree.path[i];
    *totals.total(i - 1, parent) = total;
    assert(nodeInvariantHolds(tree, parent));
    node = parent;
  }
  *tree.root = totals.siblingTotal(0, node) + total;
  assert(nodeInvariantHolds(tree, 0));
}

// The totals of a path's nodes in the records that a RecordingWalk noted, records[slot], left
// child's first.
struct RecordedTotals {
  double* const* records;

  static std::uint32_t side(std::uint32_t node) { return (node - 1) & 1; }  // 0 left, 1 right
  [[nodiscard]] double* total(std::uint32_t slot, std::uint32_t node) const {
    return records[slot] + side(node);
  }
  [[nodiscard]] double siblingTotal(std::uint32_t slot, std::uint32_t node) const {
    return records[slot][side(node) ^ 1];
  }
};

// The totals of a plain tree's nodes, found from the node alone.
struct PlainTotals {
  PlainStorage storage;

  [[nodiscard]] double* total(std::uint32_t /*slot*/, std::uint32_t node) const {
    return storage.total(node);
  }
  [[nodiscard]] double siblingTotal(std::uint32_t /*slot*/, std::uint32_t node) const {
    return storage.siblingTotal(node);
  }
};

// refreshPath along the records that a RecordingWalk noted, records[0 .. depth - 1].
inline void refreshAlong(const WeightTree& tree, std::uint32_t leaf, std::uint32_t depth,
                         double* const* records) {
  refreshPath(tree, leaf, depth, RecordedTotals{records});
}

}  // namespace lotpick
