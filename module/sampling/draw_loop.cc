#include "module/sampling/draw_loop.h"

#include "module/errors/msg_id_error.h"

#include <algorithm>
#include <cassert>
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

// How many levels ahead the descent prefetches. The descendants of node j three levels down are
// the eight nodes 8(j + 1) - 1 .. 8(j + 1) + 6, contiguous in both arrays: at most two lines
// each, whichever way the next three turns go. Three levels give each miss about three levels of
// comparisons to arrive in; measured at n = 10^7 (k = n/10), 2 and 4 levels did no better and 5
// or more, with four lines per array, worse.
constexpr std::uint32_t kPrefetchLevels = 3;
constexpr std::uint32_t kPrefetchSpan = 1u << kPrefetchLevels;  // nodes per level, 3 down

// Trees up to this many elements take the descent with selects: 2^14 elements make a tree of
// 2 x (2^15 - 1) doubles, 512 KiB, the size of this machine's L2 per core. Measured with
// k = n/10, whole call: selects win below it (n = 10^4: 132 against 163 us; 1.5 x 10^4: 394
// against 561 us) and lose above it (3 x 10^4: 624 against 496 us; 10^6: 2.8 x slower).
constexpr std::uint32_t kSelectingMaxElements = 1u << 14;

// Asks for the lines that hold the descendants of `node` kPrefetchLevels down, in both arrays,
// when they exist. Only a hint: it changes nothing, and a descent that stops earlier wastes two
// or four line fetches. `nodes` is 2n - 1; the descendants are numbered below 2^32 since node is
// internal, so below n - 1 < 2^31.
inline void prefetchDescendants(const WeightTree& tree, std::uint32_t node, std::size_t nodes) {
  const std::size_t first = (std::size_t{node} + 1) * kPrefetchSpan - 1;
  if (first + kPrefetchSpan <= nodes) {
    const std::size_t last = first + kPrefetchSpan - 1;
    __builtin_prefetch(tree.pivot + first);
    __builtin_prefetch(tree.pivot + last);
    __builtin_prefetch(tree.subtotal + first);
    __builtin_prefetch(tree.subtotal + last);
  }
}

// The leaf on which `target` falls, with the internal nodes passed recorded in tree.path, root
// first. Returns the node where the descent stopped and sets `depth` to the path slots written
// (at most L: every root-to-leaf path passes at most L internal nodes).
//
// The leaf test is the sign of pivot: a leaf's tag is <= -1 and an internal pivot is >= 0 (-0.0
// included). A NaN pivot is not >= 0 either, so the descent also stops on an internal node whose
// left subtree holds a NaN; the caller refuses that node.
inline std::uint32_t descend(const WeightTree& tree, double target, std::uint32_t& depth) {
  const double* const pivot = tree.pivot;
  const double* const subtotal = tree.subtotal;
  std::uint32_t* const path = tree.path;
  const std::size_t nodes = 2 * std::size_t{tree.n} - 1;
  std::uint32_t node = 0;
  depth = 0;
  while (pivot[node] >= 0.0) {
    path[depth] = node;
    ++depth;
    // Below the caches every level waits for a miss before it knows where to go; fetching three
    // levels ahead overlaps about three of those waits (both arrays: the subtotal is read after a
    // right turn and by the refresh).
    prefetchDescendants(tree, node, nodes);
    // A target equal to the left total goes left. A NaN target fails this test and goes right at
    // every node, which keeps the descent inside the tree.
    if (pivot[node] >= target) {
      node = 2 * node + 1;
    } else {
      target -= pivot[node];
      node = 2 * node + 2;
      // Floor first, then ceiling: when the right total itself is below 2^-1022 the target must
      // end as that total, not as the floor. The ceiling undoes rounding that would carry the
      // target past this subtree's total (and onto a zero-weight leaf at its right edge). Both
      // comparisons are false for NaN, leaving a NaN target as it is.
      if (target < kTargetFloor) {
        target = kTargetFloor;
      }
      if (target > subtotal[node]) {
        target = subtotal[node];
      }
    }
  }
  return node;
}

// The same descent as `descend`, node for node, path slot for path slot and target for target,
// with selects instead of branches, for trees that sit in the caches. There each level costs a
// few cycles of loads that hit, and the turn, a coin flip for a random target, costs a
// misprediction at about half the levels as a branch; as a select it costs the load of the right
// child's total on every level and a dependency of the next load on the comparison. Beyond the
// caches the branchy descent wins instead: it runs ahead on its predicted turn and so starts the
// next miss early, which a select cannot do (measured: 1.6 us per draw at n = 10^7).
//
// Floor and ceiling as (t < floor ? floor : t) and (t > s ? s : t): false for a NaN t, so a NaN
// target stays NaN, turns right at every node and stays inside the tree, as in `descend`.
inline std::uint32_t descendSelecting(const WeightTree& tree, double target, std::uint32_t& depth) {
  const double* const pivot = tree.pivot;
  const double* const subtotal = tree.subtotal;
  std::uint32_t* const path = tree.path;
  std::uint32_t node = 0;
  double split = pivot[0];
  depth = 0;
  while (split >= 0.0) {
    path[depth] = node;
    ++depth;
    const std::uint32_t right = 2 * node + 2;
    double shifted = target - split;
    shifted = shifted < kTargetFloor ? kTargetFloor : shifted;
    const double cap = subtotal[right];
    shifted = shifted > cap ? cap : shifted;
    const bool left = split >= target;
    target = left ? target : shifted;
    node = right - static_cast<std::uint32_t>(left);
    split = pivot[node];
  }
  return node;
}

// Sets the drawn leaf's weight to +0.0 and recomputes the nodes on the recorded path, bottom up,
// so that the tree is again, bit for bit, the tree that a build over the remaining weights gives.
// Only the nodes on the path change, so checking those keeps the invariant of the whole tree.
//
// No branch: at every ancestor the pivot is reloaded from the left child's slot and the sum formed
// from both children. Before the removal pivot[parent] already equals the left child's total bit
// for bit, so above a right child the pivot store writes back the value it holds, and above a left
// child it stores the new left total. Whether the node is a left or a right child is a coin flip
// per level for a random target; as a branch it cost a misprediction at about half the levels,
// while the redundant store costs a write into a line that the descent has just read. The sum is
// formed sibling + node, the order of the build's right + left on one side and swapped on the
// other: IEEE addition commutes bit for bit except in the payload of a NaN, and a NaN weight never
// gets past the guard to this point. The node's new total is carried in a register from level to
// level, so the chain of sums does not wait on a store to come back as a load.
inline void removeLeaf(WeightTree& tree, std::uint32_t node, std::uint32_t depth) {
  double* const pivot = tree.pivot;
  double* const subtotal = tree.subtotal;
  double total = 0.0;
  subtotal[node] = total;
  for (std::uint32_t i = depth; i-- > 0;) {
    const std::uint32_t parent = tree.path[i];
    const std::size_t left = 2 * std::size_t{parent} + 1;
    const double other = subtotal[2 * left + 1 - node];  // the sibling: left + right - node
    pivot[parent] = subtotal[left];  // when node is the left child, `total` was just stored there
    total = other + total;
    subtotal[parent] = total;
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

  for (std::uint32_t drawn = 0; drawn < k; ++drawn) {
    // Step 1: refill. Exactly k variates in all, in ceil(k / 100) requests.
    if (remaining == 0) {
      remaining = std::min(k - drawn, kBatchSize);
      source.fillUniforms(batch, remaining);
      cursor = 0;
    }

    // Step 2: the target, scaled by the total of the remaining weights. A total of +infinity
    // without a weight of +infinity left is an overflowed sum of finite weights: every target is
    // then +infinity or NaN and the descent would take the leftmost or the last element whatever
    // the weights say, so the draw is refused instead. Both tests are false on every draw of a
    // call whose sums stay finite.
    const double total = tree.subtotal[0];
    if (total == kInfinity && tree.infinities == 0) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }
    const double target = batch[cursor] * total;
    ++cursor;
    --remaining;

    // Step 3: the descent.
    std::uint32_t depth = 0;
    const std::uint32_t node =
        inCache ? descendSelecting(tree, target, depth) : descend(tree, target, depth);
    assert(depth <= tree.depth);

    // Step 4: the guard, one comparison, false on purpose for +0.0, -0.0 and NaN. It refuses a
    // leaf without remaining weight (a target of 0, reached when u is 0 or u times a subnormal
    // total rounds to 0) and any stop caused by a NaN weight: an internal node stops the descent
    // only with a NaN pivot, and its subtotal (right + NaN) is then NaN as well. Every draw of a
    // call with an undrawn NaN weight ends here, as the root's total and so the target are NaN.
    if (!(tree.subtotal[node] > 0.0)) {
      raiseMsgIdError(tarvo::lotpick::BinaryTreeAlgorithmFailed{});
    }
    assert(node >= tree.n - 1);  // a leaf, so -pivot is its exact element number, 1 .. n

    // Step 5: the output.
    out[drawn] = static_cast<double>(static_cast<std::uint32_t>(-tree.pivot[node]));
    tree.infinities -= tree.subtotal[node] == kInfinity ? 1u : 0u;

    // Steps 6 and 7: removal and refresh.
    removeLeaf(tree, node, depth);
  }
}

}  // namespace lotpick
