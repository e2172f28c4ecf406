// The sum tree over one call's weights.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace lotpick {

// Heap-numbered nodes 0 .. 2n - 2: node j has children 2j + 1 and 2j + 2; nodes 0 .. n - 2 are
// internal, n - 1 .. 2n - 2 are the leaves, which hold elements 1 .. n from left to right. Every
// node has a total: a leaf's is its element's remaining weight, an internal node's is its right
// child's total plus its left child's, bit for bit, after the build and after every removal. The
// left child's total is the node's pivot.
//
// Storage: each internal node j owns one 16-byte record in `totals`, its two children's totals,
// left then right. Node c >= 1 has its total in its parent's record, so it lives in slot c - 1;
// leaves own no storage of their own, and "is a leaf" is the test c >= n - 1. The root's total
// has the block's last slot. For n = 5 (t = 8), the totals 15 = 6 + 9, 6 = 3 + 3, 9 = 4 + 5,
// 3 = 1 + 2:
//
//   slot     0   1 | 2   3 | 4   5 | 6   7 | 8
//   node     1   2 | 3   4 | 5   6 | 7   8 | 0
//   total    6   9 | 3   3 | 4   5 | 1   2 | 15
//   record   node 0| node 1| node 2| node 3| root
//
// A descent reads one record per level, the pivot and the right child's total side by side,
// instead of two nodes from two arrays. The element of a leaf follows from its node number by the
// leaf placement (elementOf). The build's second block of 2n - 1 doubles stays unused (the host
// hands out the same three blocks as ever), so the tree touches 16n bytes, not 32n.
struct WeightTree {
  double* totals;       // 2n - 1 slots: records of nodes 0 .. n - 2, then the root's total
  std::uint32_t* path;  // L + 1 slots: the internal nodes of the latest descent, root first
  std::uint32_t n;      // elements, 2 .. 2^31
  std::uint32_t depth;  // L = floorLog2(nextPowerOfTwo(n)), the depth of the deepest leaves
};

// The slot of node c's total: the one place that maps a node to its storage.
inline std::size_t totalSlot(const WeightTree& tree, std::uint32_t node) {
  return node == 0 ? 2 * std::size_t{tree.n} - 2 : std::size_t{node} - 1;
}

// Internal node j's record: its pivot (the left child's total) and its right child's total, the
// slots of nodes 2j + 1 and 2j + 2.
inline const double* recordOf(const WeightTree& tree, std::uint32_t j) {
  return tree.totals + 2 * std::size_t{j};
}

inline double nodeTotal(const WeightTree& tree, std::uint32_t node) {
  return tree.totals[totalSlot(tree, node)];
}

inline bool isLeaf(const WeightTree& tree, std::uint32_t node) { return node >= tree.n - 1; }

// The leaf placement: with t = 2^L, elements 1 .. 2n - t sit at depth L from node t - 1, the rest
// at depth L - 1 from node n - 1. Both are written so that no intermediate leaves 32 bits: node + 2
// is at most 2n <= 2^32, and where it wraps at n = 2^31 the difference still comes out right.
inline std::uint32_t elementOf(const WeightTree& tree, std::uint32_t leaf) {
  const std::uint32_t t = std::uint32_t{1} << tree.depth;
  return leaf + 2 - (leaf + 1 >= t ? t : t - tree.n);
}

inline std::uint32_t leafOf(const WeightTree& tree, std::uint32_t element) {
  const std::uint32_t t = std::uint32_t{1} << tree.depth;
  return element - 1 < tree.n - (t - tree.n) ? element - 2 + t : element - 2 + (t - tree.n);
}

// The largest number of elements a tree holds: its sizes and node numbers are 32-bit.
inline constexpr std::uint32_t kMaxTreeElements = 0x80000000u;  // 2^31

// The smallest power of two not below x; 1 for x = 0, and 0 (wrapped) for x above 2^31.
std::uint32_t nextPowerOfTwo(std::uint32_t x);

// The number of halvings that bring x down to 1. x must not be 0.
std::uint32_t floorLog2(std::uint32_t x);

// Builds the tree over weights[0 .. n - 1] in scratch memory of the call, for 2 <= n <= 2^31 and
// 1 <= k <= n. Raises NegativeWeight at the first weight below 0 and PosWeights when fewer than k
// weights are above 0. The weights are read, never written.
WeightTree buildWeightTree(const double* weights, std::uint32_t n, std::uint32_t k);

// Whether internal node j's total is its children's sum, compared as bits (so that -0.0 and +0.0
// differ). The one exception is a sum of two NaNs: which operand's payload survives depends on the
// operand order of the add instruction, which the compiler may choose at each place, so any NaN
// sum is accepted for them; every NaN total behaves alike in the draws. For debug-build asserts;
// nothing calls these in a release build.
inline bool nodeInvariantHolds(const WeightTree& tree, std::uint32_t j) {
  const double left = nodeTotal(tree, 2 * j + 1);
  const double right = nodeTotal(tree, 2 * j + 2);
  const double sum = right + left;
  const double total = nodeTotal(tree, j);
  return std::bit_cast<std::uint64_t>(total) == std::bit_cast<std::uint64_t>(sum) ||
         (std::isnan(left) && std::isnan(right) && std::isnan(total));
}

// Whether every internal node 0 .. n - 2 holds its invariant. Costs O(n).
inline bool treeInvariantsHold(const WeightTree& tree) {
  for (std::uint32_t j = 0; j + 1 < tree.n; ++j) {
    if (!nodeInvariantHolds(tree, j)) {
      return false;
    }
  }
  return true;
}

}  // namespace lotpick
