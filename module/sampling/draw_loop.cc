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

// The count of remaining weights of +infinity before anything needed it.
constexpr std::uint32_t kUncounted = std::numeric_limits<std::uint32_t>::max();

// How many levels ahead the descent prefetches. The descendants of node j three levels down are
// the eight nodes 8(j + 1) - 1 .. 8(j + 1) + 6, whose records are 128 contiguous bytes: at most
// three lines (two where the block sits 16 bytes past a line, as the host's large blocks do),
// whichever way the next three turns go. Three levels give each miss about three levels of
// comparisons to arrive in.
constexpr std::uint32_t kPrefetchLevels = 3;
constexpr std::uint32_t kPrefetchSpan = 1u << kPrefetchLevels;  // nodes per level, 3 down

// Trees up to this many elements take the descent with selects: 2^16 elements make 1 MiB of
// records, about where the path's lines stop coming from the L2 and the L3 close by. The whole
// call is faster with selects up to there and about even just above (bench/results has the
// figures); far above it the branchy descent's run-ahead wins by a wide margin.
constexpr std::uint32_t kSelectingMaxElements = 1u << 16;

// Asks for the lines that hold the records of the descendants of internal node `node`
// kPrefetchLevels down, when those lie in the block. Only a hint: it changes nothing, and a
// descent that stops earlier wastes the fetches. Their first record starts 16 (8(node + 1) - 1)
// bytes into the block; `slots` is the block's 2n - 1.
inline void prefetchDescendants(const double* totals, std::uint32_t node, std::size_t slots) {
  constexpr std::size_t kSpanSlots = 2 * std::size_t{kPrefetchSpan};  // 128 bytes
  const std::size_t first = 2 * ((std::size_t{node} + 1) * kPrefetchSpan - 1);
  if (first + kSpanSlots <= slots) {
    __builtin_prefetch(totals + first);
    __builtin_prefetch(totals + first + kSpanSlots / 2);
    __builtin_prefetch(totals + first + kSpanSlots - 1);
  }
}

// The leaf on which `target` falls, with the internal nodes passed recorded in tree.path, root
// first. Returns the leaf and sets `depth` to the path slots written (at most L: every
// root-to-leaf path passes at most L internal nodes). The caller has refused a NaN total, so the
// target is a number or +infinity, and a NaN target (0 times +infinity) turns right at every node
// and stays inside the tree.
inline std::uint32_t descend(const WeightTree& tree, double target, std::uint32_t& depth) {
  std::uint32_t* const path = tree.path;
  const std::uint32_t internal = tree.n - 1;
  const std::size_t slots = 2 * std::size_t{tree.n} - 1;
  std::uint32_t node = 0;
  depth = 0;
  while (node < internal) {
    path[depth] = node;
    ++depth;
    // Below the caches every level waits for a miss before it knows where to go; fetching three
    // levels ahead overlaps about three of those waits.
    prefetchDescendants(tree.totals, node, slots);
    const double* const record = recordOf(tree, node);
    // A target equal to the left total goes left. A NaN target fails this test and goes right.
    if (record[0] >= target) {
      node = 2 * node + 1;
    } else {
      target -= record[0];
      node = 2 * node + 2;
      // Floor first, then ceiling: when the right total itself is below 2^-1022 the target must
      // end as that total, not as the floor. The ceiling undoes rounding that would carry the
      // target past this subtree's total (and onto a zero-weight leaf at its right edge). Both
      // comparisons are false for NaN, leaving a NaN target as it is.
      if (target < kTargetFloor) {
        target = kTargetFloor;
      }
      if (target > record[1]) {
        target = record[1];
      }
    }
  }
  return node;
}

// The same descent as `descend`, node for node, path slot for path slot and target for target,
// with selects instead of branches, for trees that sit in the caches. There each level costs a
// few cycles of loads that hit, and the turn, a coin flip for a random target, costs a
// misprediction at about half the levels as a branch; as a select it costs a dependency of the
// next load on the comparison. Beyond the caches the branchy descent wins instead: it runs ahead
// on its predicted turn and so starts the next miss early, which a select cannot do.
//
// Floor and ceiling as (t < floor ? floor : t) and (t > s ? s : t): false for a NaN t, so a NaN
// target stays NaN and turns right at every node, as in `descend`.
inline std::uint32_t descendSelecting(const WeightTree& tree, double target, std::uint32_t& depth) {
  std::uint32_t* const path = tree.path;
  const std::uint32_t internal = tree.n - 1;
  std::uint32_t node = 0;
  depth = 0;
  while (node < internal) {
    path[depth] = node;
    ++depth;
    const double* const record = recordOf(tree, node);
    const double split = record[0];
    double shifted = target - split;
    shifted = shifted < kTargetFloor ? kTargetFloor : shifted;
    const double cap = record[1];
    shifted = shifted > cap ? cap : shifted;
    const bool left = split >= target;
    target = left ? target : shifted;
    node = 2 * node + 2 - static_cast<std::uint32_t>(left);
  }
  return node;
}

// The leaves whose remaining weight is +infinity. Drawn leaves hold 0, so this is the number of
// such weights still to draw. O(n), and run at most once a call, at the first draw whose total
// is +infinity.
std::uint32_t countInfiniteLeaves(const WeightTree& tree) {
  std::uint32_t count = 0;
  const std::uint32_t last = 2 * (tree.n - 1);  // below 2^32 even for n = 2^31
  for (std::uint32_t leaf = tree.n - 1; leaf <= last; ++leaf) {
    count += nodeTotal(tree, leaf) == kInfinity ? 1u : 0u;
  }
  return count;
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
  totals[totalSlot(tree, node)] = total;
  for (std::uint32_t i = depth; i-- > 0;) {
    const std::uint32_t parent = tree.path[i];
    const double other = totals[(std::size_t{node} - 1) ^ 1];  // the sibling, in the same record
    total = other + total;
    totals[totalSlot(tree, parent)] = total;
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
  const bool inCache = tree.n <= kSelectingMaxElements;
  // Elements of weight +infinity not drawn yet, counted when a total of +infinity first asks. A
  // remaining total of +infinity with none of them left is a sum of finite weights that
  // overflowed, which no draw can divide as the weights say.
  std::uint32_t infinities = kUncounted;

  for (std::uint32_t drawn = 0; drawn < k; ++drawn) {
    // Step 1: refill. Exactly k variates in all, in ceil(k / 100) requests.
    if (remaining == 0) {
      remaining = std::min(k - drawn, kBatchSize);
      source.fillUniforms(batch, remaining);
      cursor = 0;
    }

    // Step 2: the target, scaled by the total of the remaining weights. Two totals are refused
    // here, behind one comparison that is false on every draw of a call whose sums stay finite.
    // NaN: an undrawn NaN weight makes every total above it NaN, the root's too, so the first draw
    // of such a call fails. +infinity without a weight of +infinity left: an overflowed sum of
    // finite weights, where every target would be +infinity or NaN and the descent would take the
    // leftmost or the last element whatever the weights say.
    const double total = nodeTotal(tree, 0);
    if (!(total <= kLargestFinite)) {
      if (std::isnan(total)) {
        raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
      }
      if (infinities == kUncounted) {
        infinities = countInfiniteLeaves(tree);
      }
      if (infinities == 0) {
        raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
      }
    }
    const double target = batch[cursor] * total;
    ++cursor;
    --remaining;

    // Step 3: the descent.
    std::uint32_t depth = 0;
    const std::uint32_t node =
        inCache ? descendSelecting(tree, target, depth) : descend(tree, target, depth);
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
    // Only a draw from an infinite total can take a weight of +infinity, and that total has
    // counted them.
    infinities -= weight == kInfinity ? 1u : 0u;

    // Steps 6 and 7: removal and refresh.
    removeLeaf(tree, node, depth);
  }
}

}  // namespace lotpick
