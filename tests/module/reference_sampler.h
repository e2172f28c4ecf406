// A plain reference of the sum tree and the draw loop, written for clarity and not for speed: two
// heap-ordered arrays, the build level by level from the leaves, the descent with its floor and
// ceiling, and the refresh along the recorded path with a branch on the node's side. The module's
// rows, errors and variates taken are compared with it draw for draw.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace reference {

// Heap-numbered nodes 0 .. 2n - 2: node j has children 2j + 1 and 2j + 2. At a leaf, pivot is
// -e (e the 1-based element) and subtotal the remaining weight; at an internal node, pivot is the
// left child's subtotal and subtotal the right child's plus the left child's.
struct Tree {
  std::vector<double> pivot;
  std::vector<double> subtotal;
  std::uint32_t n = 0;
};

// The node of element e (1-based): the first 2n - t elements fill depth L from node t - 1, the
// rest sit at depth L - 1 from node n - 1.
inline std::uint32_t leafOf(std::uint32_t e, std::uint32_t n, std::uint32_t t) {
  return e <= 2 * n - t ? t + e - 2 : e + t - n - 2;
}

inline void setInternal(Tree& tree, std::uint32_t j) {
  tree.pivot[j] = tree.subtotal[2 * j + 1];
  tree.subtotal[j] = tree.subtotal[2 * j + 2] + tree.subtotal[2 * j + 1];
}

// The tree over weights (n >= 2), without the weight checks of the module's build.
inline Tree build(const std::vector<double>& weights) {
  Tree tree;
  tree.n = static_cast<std::uint32_t>(weights.size());
  std::uint32_t t = 1;
  while (t < tree.n) {
    t *= 2;
  }
  tree.pivot.assign(2 * tree.n - 1, 0.0);
  tree.subtotal.assign(2 * tree.n - 1, 0.0);
  for (std::uint32_t e = 1; e <= tree.n; ++e) {
    const std::uint32_t leaf = leafOf(e, tree.n, t);
    tree.subtotal[leaf] = weights[e - 1];
    tree.pivot[leaf] = -static_cast<double>(e);
  }
  for (std::uint32_t j = t / 2 - 1; j <= tree.n - 2; ++j) {  // depth L - 1
    setInternal(tree, j);
  }
  for (std::uint32_t h = t / 4; h >= 1; h /= 2) {  // the complete levels above, root last
    for (std::uint32_t j = h - 1; j <= 2 * h - 2; ++j) {
      setInternal(tree, j);
    }
  }
  return tree;
}

struct Draws {
  std::vector<double> row;     // k entries, 0 where no element was written
  bool failed = false;         // BinaryTreeAlgorithmFailed after the written entries
  std::uint64_t variates = 0;  // taken from the source, in batches of 100
  Tree tree;                   // as the draws left it
};

// Draws k elements with the given variates (at least k of them). A draw fails where its descent
// ends on a node without positive remaining weight: a leaf of weight 0, or (with a NaN weight
// left) any node whose total is NaN. It also fails where the remaining total is +infinity while no
// remaining weight is: finite weights whose sum overflowed, from which no row would follow.
inline Draws draw(const std::vector<double>& weights, std::uint32_t k,
                  const std::vector<double>& variates) {
  Draws result;
  result.tree = build(weights);
  result.row.assign(k, 0.0);
  Tree& tree = result.tree;
  std::uint32_t infinities = 0;
  for (const double w : weights) {
    infinities += w == std::numeric_limits<double>::infinity() ? 1u : 0u;
  }
  for (std::uint32_t d = 0; d < k; ++d) {
    if (d % 100 == 0) {
      result.variates += std::min<std::uint32_t>(100, k - d);
    }
    if (tree.subtotal[0] == std::numeric_limits<double>::infinity() && infinities == 0) {
      result.failed = true;
      return result;
    }
    double target = variates[d] * tree.subtotal[0];
    std::uint32_t node = 0;
    std::vector<std::uint32_t> path;
    while (tree.pivot[node] >= 0.0) {
      path.push_back(node);
      if (tree.pivot[node] >= target) {
        node = 2 * node + 1;
      } else {
        target = target - tree.pivot[node];
        node = 2 * node + 2;
        if (target < 0x1p-1022) {
          target = 0x1p-1022;
        }
        if (target > tree.subtotal[node]) {
          target = tree.subtotal[node];
        }
      }
    }
    if (tree.subtotal[node] == 0.0 || std::isnan(tree.subtotal[node])) {
      result.failed = true;
      return result;
    }
    result.row[d] = -tree.pivot[node];
    infinities -= tree.subtotal[node] == std::numeric_limits<double>::infinity() ? 1u : 0u;
    tree.subtotal[node] = 0.0;
    for (std::size_t i = path.size(); i-- > 0;) {
      const std::uint32_t parent = path[i];
      if (node % 2 == 1) {
        tree.pivot[parent] = tree.subtotal[node];
        tree.subtotal[parent] = tree.subtotal[node + 1] + tree.subtotal[node];
      } else {
        tree.subtotal[parent] = tree.subtotal[node - 1] + tree.subtotal[node];
      }
      node = parent;
    }
  }
  return result;
}

}  // namespace reference
