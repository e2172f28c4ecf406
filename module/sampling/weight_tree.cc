#include "module/sampling/weight_tree.h"

#include "module/errors/msg_id_error.h"
#include "module/host/host_arrays.h"

#include <cassert>
#include <cstddef>

namespace lotpick {

std::uint32_t nextPowerOfTwo(std::uint32_t x) {
  if (x == 0) {
    return 1;
  }
  // Smear the highest set bit of x - 1 into every bit below it; adding 1 then carries into the
  // next power of two (and wraps to 0 above 2^31).
  std::uint32_t y = x - 1;
  y |= y >> 1;
  y |= y >> 2;
  y |= y >> 4;
  y |= y >> 8;
  y |= y >> 16;
  return y + 1;
}

std::uint32_t floorLog2(std::uint32_t x) {
  assert(x != 0 && "floorLog2(0) would shift forever");
  std::uint32_t halvings = 0;
  while (x > 1) {
    x >>= 1;
    ++halvings;
  }
  return halvings;
}

namespace {

// Copies weights[begin .. end - 1] into the leaves at nodes begin + offset onward and tags each
// with its negated element number. Returns how many of them are above 0. Raises NegativeWeight at
// the first weight below 0, before any later weight is read.
//
// Both tests are plain IEEE comparisons, false for NaN on purpose: -0.0 and NaN are neither
// negative nor positive and pass uncounted; +infinity and every positive subnormal count.
std::uint32_t scanLeaves(const double* weights, std::uint32_t begin, std::uint32_t end,
                         std::uint32_t offset, WeightTree& tree) {
  std::uint32_t positives = 0;
  for (std::uint32_t i = begin; i < end; ++i) {
    const double weight = weights[i];
    if (weight < 0.0) {
      raiseMsgIdError(tarvo::lotpick::NegativeWeight{});
    }
    if (weight > 0.0) {
      ++positives;
    }
    const std::uint32_t leaf = i + offset;
    tree.subtotal[leaf] = weight;  // bit for bit: -0.0 stays -0.0
    tree.pivot[leaf] = -static_cast<double>(i + 1);
  }
  return positives;
}

// Internal nodes first .. last, from children already built. The sum is right + left.
void buildLevel(WeightTree& tree, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t j = first; j <= last; ++j) {
    tree.pivot[j] = tree.subtotal[2 * j + 1];
    tree.subtotal[j] = tree.subtotal[2 * j + 2] + tree.subtotal[2 * j + 1];
  }
}

}  // namespace

WeightTree buildWeightTree(const double* weights, std::uint32_t n, std::uint32_t k) {
  // Above 2^31 elements t would wrap to 0 and 2n - 1 would not fit the 32-bit node numbers.
  assert(n >= 2 && n <= kMaxTreeElements);
  assert(k >= 1 && k <= n);

  // Step 1: the shape. t/2 < n <= t = 2^L.
  const std::uint32_t t = nextPowerOfTwo(n);
  const std::uint32_t levels = floorLog2(t);
  const std::size_t nodes = 2 * static_cast<std::size_t>(n) - 1;

  // Step 2: scratch of the call, in this order. Every pivot and subtotal slot is written below,
  // and the draw loop writes each path slot before reading it, so the zero fill is not relied on.
  WeightTree tree{};
  tree.pivot = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  tree.subtotal = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  tree.path = static_cast<std::uint32_t*>(vxCalloc(std::size_t{levels} + 1, sizeof(std::uint32_t)));
  tree.n = n;
  tree.depth = levels;

  // Step 3: the leaves, in element order. The first 2n - t elements (written n - (t - n) so that
  // 2n cannot wrap) fill depth L from node t - 1; the rest sit at depth L - 1 from node n - 1.
  // Afterwards the leaves read left to right hold elements 1 .. n.
  const std::uint32_t deepLeaves = n - (t - n);
  std::uint32_t positives = scanLeaves(weights, 0, deepLeaves, t - 1, tree);
  positives += scanLeaves(weights, deepLeaves, n, t - n - 1, tree);

  // Step 4: enough elements to draw from.
  if (positives < k) {
    raiseMsgIdError(tarvo::lotpick::PosWeights{});
  }

  // Step 5: the bottom internal level, depth L - 1, nodes t/2 - 1 .. n - 2 (never empty).
  buildLevel(tree, t / 2 - 1, n - 2);
  // Step 6: the complete levels above it, up to the root alone. Each node is built once, after
  // both its children.
  for (std::uint32_t h = t / 4; h >= 1; h /= 2) {
    buildLevel(tree, h - 1, 2 * h - 2);
  }

  assert(treeInvariantsHold(tree));
  return tree;
}

}  // namespace lotpick
