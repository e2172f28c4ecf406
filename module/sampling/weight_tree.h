// The sum tree over one call's weights.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace lotpick {

// Heap-numbered nodes 0 .. 2n - 2: node j has children 2j + 1 and 2j + 2; nodes 0 .. n - 2 are
// internal, n - 1 .. 2n - 2 are the leaves, which hold elements 1 .. n from left to right.
//
// At a leaf, pivot is the tag -e (e the 1-based element number) and subtotal the element's
// remaining weight. At an internal node j, pivot = subtotal[2j + 1] (the left subtree's total) and
// subtotal = subtotal[2j + 2] + subtotal[2j + 1], bit for bit, after the build and after every
// removal. Without NaN weights internal pivots are >= 0 and tags <= -1, so the sign of pivot tells
// a leaf from an internal node.
struct WeightTree {
  double* pivot;        // 2n - 1 slots
  double* subtotal;     // 2n - 1 slots
  std::uint32_t* path;  // L + 1 slots: the internal nodes of the latest descent, root first
  std::uint32_t n;      // elements, 2 .. 2^31
  std::uint32_t depth;  // L = floorLog2(nextPowerOfTwo(n)), the depth of the deepest leaves
  // Elements of weight +infinity not drawn yet. A remaining total of +infinity with none of them
  // left is a sum of finite weights that overflowed, which no draw can divide fairly.
  std::uint32_t infinities;
};

// The largest number of elements a tree holds: its sizes and node numbers are 32-bit.
inline constexpr std::uint32_t kMaxTreeElements = 0x80000000u;  // 2^31

// The smallest power of two not below x; 1 for x = 0, and 0 (wrapped) for x above 2^31.
std::uint32_t nextPowerOfTwo(std::uint32_t x);

// The number of halvings that bring x down to 1. x must not be 0.
std::uint32_t floorLog2(std::uint32_t x);

// Builds the tree over weights[0 .. n - 1] in scratch memory of the call, for 2 <= n <= 2^31 and
// 1 <= k <= n. Raises NegativeWeight at the first weight below 0 and PosWeights when fewer than k
// weights are above 0. Counts the weights of +infinity. The weights are read, never written.
WeightTree buildWeightTree(const double* weights, std::uint32_t n, std::uint32_t k);

// Whether internal node j holds its left total and its sum, compared as bits (so that -0.0 and
// +0.0 differ). The one exception is a sum of two NaNs: which operand's payload survives depends
// on the operand order of the add instruction, which the compiler may choose at each place, so
// any NaN sum is accepted for them; every NaN total behaves alike in the draws. For debug-build
// asserts; nothing calls these in a release build.
inline bool nodeInvariantHolds(const WeightTree& tree, std::uint32_t j) {
  const double left = tree.subtotal[2 * j + 1];
  const double right = tree.subtotal[2 * j + 2];
  const double sum = right + left;
  const bool sumHolds =
      std::bit_cast<std::uint64_t>(tree.subtotal[j]) == std::bit_cast<std::uint64_t>(sum) ||
      (std::isnan(left) && std::isnan(right) && std::isnan(tree.subtotal[j]));
  return std::bit_cast<std::uint64_t>(tree.pivot[j]) == std::bit_cast<std::uint64_t>(left) &&
         sumHolds;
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
