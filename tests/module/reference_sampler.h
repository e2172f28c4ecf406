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

// Draw d takes the leaf at `node`, reached along `path`: writes its element, sets its weight to 0
// and refreshes the totals on the path, bottom up.
inline void removeLeaf(Draws& result, std::uint32_t d, std::uint32_t node,
                       const std::vector<std::uint32_t>& path) {
  Tree& tree = result.tree;
  result.row[d] = -tree.pivot[node];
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

// Draws k elements with the given variates (at least k of them). A draw fails where its descent
// ends on a node without positive remaining weight: a leaf of weight 0, or (with a NaN weight
// left) any node whose total is NaN. While a weight of +infinity remains the remaining total is
// +infinity, and the draw takes the lowest-numbered such weight whatever its variate; a total of
// +infinity with none left (finite weights whose sum overflowed) fails the draw.
inline Draws draw(const std::vector<double>& weights, std::uint32_t k,
                  const std::vector<double>& variates) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Draws result;
  result.tree = build(weights);
  result.row.assign(k, 0.0);
  Tree& tree = result.tree;
  std::uint32_t t = 1;
  while (t < tree.n) {
    t *= 2;
  }
  std::vector<std::uint32_t> infiniteLeaves;  // in element order
  for (std::uint32_t e = 1; e <= tree.n; ++e) {
    if (weights[e - 1] == kInfinity) {
      infiniteLeaves.push_back(leafOf(e, tree.n, t));
    }
  }
  std::size_t nextInfinite = 0;  // the ones before it are drawn
  for (std::uint32_t d = 0; d < k; ++d) {
    if (d % 100 == 0) {
      result.variates += std::min<std::uint32_t>(100, k - d);
    }
    std::vector<std::uint32_t> path;
    std::uint32_t node = 0;
    if (tree.subtotal[0] == kInfinity) {
      while (nextInfinite < infiniteLeaves.size() &&
             tree.subtotal[infiniteLeaves[nextInfinite]] != kInfinity) {
        ++nextInfinite;
      }
      if (nextInfinite == infiniteLeaves.size()) {
        result.failed = true;
        return result;
      }
      node = infiniteLeaves[nextInfinite];
      for (std::uint32_t up = node; up != 0;) {
        up = (up - 1) / 2;
        path.push_back(up);
      }
      std::reverse(path.begin(), path.end());  // root first
      removeLeaf(result, d, node, path);
      continue;
    }
    double target = variates[d] * tree.subtotal[0];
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
    removeLeaf(result, d, node, path);
  }
  return result;
}

}  // namespace reference
