#include "module/sampling/draw_loop.h"

#include "module/errors/msg_id_error.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lotpick {

namespace {

// Variates per request to the source: one call to the source per 100 draws keeps the stream's
// per-call cost out of the draw, and 800 bytes of buffer fit the loop's own frame.
constexpr std::uint32_t kBatchSize = 100;

// The smallest positive normal double, 2^-1022. After a right turn, target - pivot can come out
// subnormal or 0 (an exact cancellation, or a total made of subnormals); lifting it to 2^-1022
// keeps a positive target positive, so it cannot fall onto a zero-weight leaf at the left edge of
// the subtree that it entered. The upper bound applied next takes it down again when that
// subtree's whole total is below 2^-1022.
constexpr double kTargetFloor = 0x1p-1022;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The largest finite double. A remaining total above it (+infinity) or unordered with it (NaN)
// is the one case that the draw must look at more closely, with a single comparison per draw.
constexpr double kLargestFinite = std::numeric_limits<double>::max();

// One level of the descent at internal node `record`: returns the turn, 0 left or 1 right, and
// leaves in `target` the target below. A target equal to the left total goes left; a NaN target
// (0 times +infinity) fails that test and goes right at every node, so it stays inside the tree.
// After a right turn, floor first, then ceiling: when the right total itself is below 2^-1022
// the target must end as that total, not as the floor. The ceiling undoes rounding that would
// carry the target past this subtree's total (and onto a zero-weight leaf at its right edge). Both
// are written (t < floor ? floor : t) and (t > s ? s : t), false for NaN, leaving a NaN as it is.
//
// The turn is a select, not a branch: for a random target it is a coin flip, which as a branch
// costs a misprediction at about half the levels; as a select it costs a dependency of the next
// load on the comparison, and the lines of a big tree's deep levels are asked for ahead of the
// walk (see drawSample) rather than found by running ahead on a guess.
inline std::uint32_t turn(const double* record, double& target) {
  const double split = record[0];
  double shifted = target - split;
  shifted = shifted < kTargetFloor ? kTargetFloor : shifted;
  const double cap = record[1];
  shifted = shifted > cap ? cap : shifted;
  const bool left = split >= target;
  target = left ? target : shifted;
  return left ? 0u : 1u;
}

// The leaf on which `target` falls in a plain tree, with the internal nodes passed recorded in
// tree.path, root first. Returns the leaf and sets `depth` to the path slots written (at most L:
// every root-to-leaf path passes at most L internal nodes). The caller has refused a NaN total.
inline std::uint32_t descendSelecting(const WeightTree& tree, double target, std::uint32_t& depth) {
  std::uint32_t* const path = tree.path;
  const std::uint32_t internal = tree.n - 1;
  std::uint32_t node = 0;
  depth = 0;
  while (node < internal) {
    path[depth] = node;
    ++depth;
    node = 2 * node + 1 + turn(topRecordOf(tree, node), target);
  }
  return node;
}

// Where a walk stands after the top of a grouped tree or a band: the group it enters next and
// the target on arrival.
struct GroupEntry {
  std::uint32_t group;
  double target;
};

// Asks for the 8 lines of group `group` of `band`; only a hint.
inline void prefetchGroup(const double* band, std::uint32_t group) {
  const double* const first = band + kGroupSlots * std::size_t{group};  // slot 1
  __builtin_prefetch(first);
  for (std::size_t line = 1; line < kGroupSlots / 8; ++line) {
    __builtin_prefetch(first + 8 * line - 2);
  }
}

// The walk through the top levels of a grouped tree: the group of band A that `target` enters.
// Read-only unless `path` is given; then it records the nodes passed and their records.
inline GroupEntry walkTop(const WeightTree& tree, double target, std::uint32_t* path,
                          double** records) {
  std::uint32_t node = 0;
  for (std::uint32_t d = 0; d < tree.banded; ++d) {
    double* const record = topRecordOf(tree, node);
    if (path != nullptr) {
      path[d] = node;
      records[d] = record;
    }
    node = 2 * node + 1 + turn(record, target);
  }
  return {node - ((std::uint32_t{1} << tree.banded) - 1), target};
}

// The walk through one group from its slot 1, 5 levels: the group of the next band (or the
// position in the deep level) that the target enters. `groupDepth` is the depth of the group's
// root, its path slot.
inline GroupEntry walkGroup(double* band, GroupEntry entry, std::uint32_t* path, double** records,
                            std::uint32_t groupDepth) {
  std::uint32_t local = 1;
  for (std::uint32_t d = 0; d < kBandLevels; ++d) {
    double* const record = groupRecord(band, entry.group, local);
    if (path != nullptr) {
      // Node number of slot `local` at depth groupDepth + d: the group's root, then the turns.
      const std::uint32_t node = (((std::uint32_t{1} << groupDepth) + entry.group) << d) +
                                 (local - (std::uint32_t{1} << d)) - 1;
      path[groupDepth + d] = node;
      records[groupDepth + d] = record;
    }
    local = 2 * local + turn(record, entry.target);
  }
  return {(entry.group << kBandLevels) + local - (std::uint32_t{1} << kBandLevels), entry.target};
}

// The descent of `descendSelecting` through a grouped tree, node for node, path slot for path slot
// and target for target: the top, band A, band B, then the deep level where the path has not
// reached a leaf yet. `records` receives the record of each path slot, for the refresh.
inline std::uint32_t descendGrouped(const WeightTree& tree, double target, std::uint32_t& depth,
                                    double** records) {
  std::uint32_t* const path = tree.path;
  const std::uint32_t b = tree.banded;
  GroupEntry entry = walkTop(tree, target, path, records);
  entry = walkGroup(tree.bandA, entry, path, records, b);
  entry = walkGroup(tree.bandB, entry, path, records, b + kBandLevels);
  // entry.group is now the position p of the node at depth L - 1, node t/2 - 1 + p.
  const std::uint32_t deepest = tree.depth - 1;
  std::uint32_t node = (std::uint32_t{1} << deepest) - 1 + entry.group;
  depth = deepest;
  if (node < tree.n - 1) {
    double* const record = tree.deep + 2 * std::size_t{entry.group};
    path[depth] = node;
    records[depth] = record;
    ++depth;
    node = 2 * node + 1 + turn(record, entry.target);
  }
  return node;
}

// The refresh of `removeLeaf` for a grouped tree, along the records that the descent recorded:
// the same sums in the same order, sibling + node, bottom up.
inline void removeLeafGrouped(WeightTree& tree, std::uint32_t node, std::uint32_t depth,
                              double* const* records) {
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

// The remaining weights of +infinity, lowest element number first. While one is left the
// remaining total is +infinity and every draw takes the lowest-numbered one, whatever its variate:
// the descent cannot tell a subtree holding a weight of +infinity from one whose finite sum
// overflowed, and a replayed 0 makes the target 0 times +infinity, NaN. So those draws take them
// in element order, and one cursor that only moves forward finds each: every element before it
// is drawn or finite. The scan is O(n) over a whole call, and only calls whose total is +infinity
// run it.
class InfiniteWeights {
 public:
  // The leaf of the lowest-numbered remaining weight of +infinity. Raises
  // BinaryTreeAlgorithmFailed when none is left: the total of +infinity is then a sum of finite
  // weights that overflowed, which no draw can divide as the weights say.
  std::uint32_t takeLowest(const WeightTree& tree) {
    for (; next_ <= tree.n; ++next_) {
      const std::uint32_t leaf = leafOf(tree, next_);
      if (nodeTotal(tree, leaf) == kInfinity) {
        return leaf;
      }
    }
    raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
  }

 private:
  std::uint32_t next_ = 1;  // no remaining weight of +infinity below this element number
};

// The path from the root to `leaf`, as a descent would have recorded it: the internal nodes in
// tree.path, root first, and their records in `records`. Returns the slots written.
std::uint32_t recordPathTo(const WeightTree& tree, std::uint32_t leaf, double** records) {
  const std::uint32_t depth = depthOf(leaf);
  std::uint32_t node = leaf;
  for (std::uint32_t i = depth; i-- > 0;) {
    node = (node - 1) / 2;
    tree.path[i] = node;
    records[i] = recordOf(tree, node);
  }
  return depth;
}

// Sets the drawn leaf's weight to +0.0 and recomputes the totals on the recorded path, bottom up,
// so that the tree is again, bit for bit, the tree that a build over the remaining weights gives.
// Only the nodes on the path change, so checking those keeps the invariant of the whole tree.
//
// Each step reads the sibling's total from the same record (slot (c - 1) xor 1 for node c) and
// stores the parent's total into the record above; whether the node is a left or a right child
// needs no branch. The sum is formed sibling + node, the order of the build's right + left on one
// side and swapped on the other: IEEE addition commutes bit for bit except in the payload of a
// NaN, and a NaN weight never gets past the check of the total to this point. The node's new
// total is carried in a register from level to level, so the chain of sums does not wait on a
// store to come back as a load. The root (path slot 0) keeps its total in a slot of its own.
inline void removeLeaf(WeightTree& tree, std::uint32_t node, std::uint32_t depth) {
  double* const totals = tree.totals;
  double total = 0.0;
  *plainTotalOf(tree, node) = total;
  for (std::uint32_t i = depth; i-- > 0;) {
    const std::uint32_t parent = tree.path[i];
    const double other = totals[(std::size_t{node} - 1) ^ 1];  // the sibling, in the same record
    total = other + total;
    *plainTotalOf(tree, parent) = total;
    assert(nodeInvariantHolds(tree, parent));
    node = parent;
  }
}

}  // namespace

// Cost per draw: one variate, one descent and one refresh of at most L nodes each; one call to the
// source per 100 draws. Nothing is allocated and nothing is called through a pointer.
void drawSample(WeightTree& tree, std::uint32_t k, double* out, UniformSource& source) {
  assert(k >= 1 && k <= tree.n);
  double batch[kBatchSize];
  std::uint32_t remaining = 0;
  std::uint32_t cursor = 0;
  const bool grouped = tree.banded < tree.depth;
  // The records of the current path, for the refresh of a grouped tree: L <= 31 slots.
  constexpr std::size_t kMostPathSlots = 32;
  double* records[kMostPathSlots];
  // The draws ahead, predicted by the previous draw where it had their variates: draw i + 2's
  // entry into band A and draw i + 1's into band B, and whether each is there.
  GroupEntry intoA{};
  GroupEntry intoB{};
  bool enteringA = false;
  bool enteringB = false;
  InfiniteWeights infinities;

  for (std::uint32_t drawn = 0; drawn < k; ++drawn) {
    // Step 1: refill. Exactly k variates in all, in ceil(k / 100) requests.
    if (remaining == 0) {
      remaining = std::min(k - drawn, kBatchSize);
      source.fillUniforms(batch, remaining);
      cursor = 0;
    }

    // Step 2: the target, scaled by the total of the remaining weights. Two totals take another
    // way, behind one comparison that is false on every draw of a call whose sums stay finite.
    // NaN: an undrawn NaN weight makes every total above it NaN, the root's too, so the first draw
    // of such a call fails. +infinity: the draw takes the lowest-numbered remaining weight of
    // +infinity, or fails where none is left (see InfiniteWeights).
    const double total = nodeTotal(tree, 0);
    const bool finiteTotal = total <= kLargestFinite;
    if (!finiteTotal && std::isnan(total)) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }
    const double target = batch[cursor] * total;
    ++cursor;
    --remaining;

    // Step 3: the descent. A grouped tree's deep levels lie beyond the caches, where each level
    // would wait on a miss; so the three draws ahead are walked, read-only, on the tree as it is,
    // each one part further than the last time, and the lines of the part it enters next are
    // asked for: draw i + 3's walk through the top finds its group of band A; draw i + 2's walk
    // through that group, asked for one draw ago, finds its group of band B; draw i + 1's walk
    // through that one finds its record of depth L - 1. The removals and the smaller totals in
    // between rarely change a walk's way, and a wrong guess costs only the wasted fetches. Near
    // the end of a batch the draws ahead have no variate yet and go unpredicted, so the variates
    // are taken as ever.
    std::uint32_t depth = 0;
    std::uint32_t node = 0;
    if (grouped) {
      if (enteringB) {
        const GroupEntry last =
            walkGroup(tree.bandB, intoB, nullptr, nullptr, tree.banded + kBandLevels);
        __builtin_prefetch(tree.deep + 2 * std::size_t{last.group});
      }
      enteringB = enteringA;
      if (enteringA) {
        intoB = walkGroup(tree.bandA, intoA, nullptr, nullptr, tree.banded);
        prefetchGroup(tree.bandB, intoB.group);
      }
      enteringA = remaining >= 3;
      if (enteringA) {
        intoA = walkTop(tree, batch[cursor + 2] * total, nullptr, nullptr);
        prefetchGroup(tree.bandA, intoA.group);
      }
    }
    if (!finiteTotal) {
      node = infinities.takeLowest(tree);
      depth = recordPathTo(tree, node, records);
    } else if (grouped) {
      node = descendGrouped(tree, target, depth, records);
    } else {
      node = descendSelecting(tree, target, depth);
    }
    assert(depth >= 1 && depth <= tree.depth && isLeaf(tree, node));

    // Step 4: the guard, one comparison, false on purpose for +0.0 and -0.0. It refuses a leaf
    // without remaining weight: a target of 0, reached when u is 0 or u times a subnormal total
    // rounds to 0.
    const double weight = nodeTotal(tree, node);
    if (!(weight > 0.0)) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }

    // Step 5: the output.
    out[drawn] = static_cast<double>(elementOf(tree, node));

    // Steps 6 and 7: removal and refresh.
    if (grouped) {
      removeLeafGrouped(tree, node, depth, records);
    } else {
      removeLeaf(tree, node, depth);
    }
  }
}

}  // namespace lotpick
