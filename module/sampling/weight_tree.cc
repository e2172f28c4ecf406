#include "module/sampling/weight_tree.h"

#include "module/errors/msg_id_error.h"
#include "module/host/host_arrays.h"

#include <bit>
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

// One pass over the weights in element order that fills the leaves and, while their totals are
// still in registers, the two internal levels above the deepest leaves: depth L - 1 and L - 2.
// The levels above those are a quarter of the tree's nodes at most and are built afterwards from
// depth L - 2. Built level by level from the leaves instead, the two bottom levels would read back
// about n leaf totals from memory that the scan has just written out of the caches.
struct LeafPass {
  const double* weights;
  WeightTree& tree;
  std::uint32_t half;       // t/2: the nodes of depth L - 1 are half - 1 .. t - 2
  std::uint32_t pairs;      // n - t/2: the first `pairs` of them are internal
  std::uint32_t positives;  // weights above 0 so far

  // Element i + 1 into `leaf`. Raises NegativeWeight before any later weight is read. The tests
  // are plain IEEE comparisons, false for NaN on purpose: -0.0 and NaN are neither negative nor
  // positive and pass uncounted; +infinity and every positive subnormal count. Returns the weight,
  // bit for bit (-0.0 stays -0.0).
  double takeLeaf(std::uint32_t i, std::uint32_t leaf) {
    const double weight = weights[i];
    if (weight < 0.0) {
      raiseMsgIdError(tarvo::lotpick::NegativeWeight{});
    }
    positives += weight > 0.0 ? 1u : 0u;
    *totalOf(tree, leaf) = weight;
    return weight;
  }

  // Position `pos` (0 .. t/2 - 1, left to right) of depth L - 1, node t/2 - 1 + pos: an internal
  // node over the deep leaves of elements 2 pos + 1 and 2 pos + 2, or the leaf of element
  // pos + pairs + 1. Returns its total.
  double takePosition(std::uint32_t pos) {
    const std::uint32_t node = half - 1 + pos;
    if (pos >= pairs) {
      return takeLeaf(pos + pairs, node);
    }
    const double left = takeLeaf(2 * pos, 2 * node + 1);
    const double right = takeLeaf(2 * pos + 1, 2 * node + 2);
    return setNode(node, left, right);
  }

  // Internal node j from its children's totals: the sum is right + left, as at every level.
  double setNode(std::uint32_t j, double left, double right) {
    const double sum = right + left;
    *totalOf(tree, j) = sum;
    return sum;
  }
};

// Internal nodes first .. last, from children already built. The sum is right + left.
void buildLevel(WeightTree& tree, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t j = first; j <= last; ++j) {
    const double* const record = recordOf(tree, j);
    *totalOf(tree, j) = record[1] + record[0];
  }
}

// Where `groups` groups of 64 doubles go from `begin` on, before `end`: the pointer to their
// first record, slot 1 of the first group. Slot 0, the padding, may lie before `begin`, so the
// first record sits 16 bytes into a line where the block has room to put it there; where it has
// not (n just above t/2 leaves a few bytes), the groups start at `begin` and straddle lines.
double* placeGroups(double* begin, const double* end, std::size_t groups) {
  constexpr std::uintptr_t kLine = 64;
  constexpr std::uintptr_t kFirstRecord = 16;  // slot 1 of a group starting on a line
  const auto address = std::bit_cast<std::uintptr_t>(begin);
  const std::uintptr_t skip = (kFirstRecord - address % kLine + kLine) % kLine;
  const std::size_t used = kGroupSlots * groups - 2;
  if (skip % sizeof(double) == 0 && skip / sizeof(double) + used <= std::size_t(end - begin)) {
    return begin + skip / sizeof(double);
  }
  return begin;
}

// The storage of weight_tree.h in the two blocks of `nodes` doubles.
void placeStorage(WeightTree& tree, double* first, double* second, std::size_t nodes) {
  if (tree.n < kGroupedMinElements) {
    tree.totals = first;
    tree.root = first + nodes - 1;
    tree.banded = tree.depth;
    return;
  }
  constexpr std::uint32_t kBelowBands = 2 * kBandLevels + 1;  // band A, band B, the deep level
  tree.banded = tree.depth - kBelowBands;
  const std::size_t topRecords = (std::size_t{1} << tree.banded) - 1;
  tree.root = second;
  tree.totals = second + 2;
  const std::size_t groupsA = std::size_t{1} << tree.banded;
  tree.bandA = placeGroups(tree.totals + 2 * topRecords, second + nodes, groupsA);
  tree.deep = tree.bandA + kGroupSlots * groupsA - 2;
  tree.bandB = placeGroups(first, first + nodes, groupsA << kBandLevels);
  assert(tree.deep + 2 * (std::size_t{tree.n} - (std::size_t{1} << (tree.depth - 1))) <=
         second + nodes);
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

  // Step 2: scratch of the call, in this order: two blocks of 2n - 1 doubles and the path. The
  // records go into the two blocks as weight_tree.h draws them (a plain tree uses the first block
  // alone), each slot in use written below. The draw loop writes each path slot before reading
  // it, so the zero fill is not relied on.
  WeightTree tree{};
  auto* const first = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  auto* const second = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  tree.path = static_cast<std::uint32_t*>(vxCalloc(std::size_t{levels} + 1, sizeof(std::uint32_t)));
  tree.n = n;
  tree.depth = levels;
  placeStorage(tree, first, second, nodes);

  // Step 3: the leaves, in element order, with the two levels above the deepest leaves. The first
  // 2n - t elements (written n - (t - n) so that 2n cannot wrap) fill depth L from node t - 1, in
  // pairs under the internal nodes t/2 - 1 .. n - 2 of depth L - 1; the rest sit at depth L - 1
  // from node n - 1. Afterwards the leaves read left to right hold elements 1 .. n. With L = 1
  // (n = 2) the root is the only internal node and there is no depth L - 2.
  LeafPass pass{weights, tree, t / 2, n - t / 2, 0};
  if (levels == 1) {
    pass.takePosition(0);
  } else {
    for (std::uint32_t m = 0; m < t / 4; ++m) {
      const double left = pass.takePosition(2 * m);
      const double right = pass.takePosition(2 * m + 1);
      pass.setNode(t / 4 - 1 + m, left, right);
    }
  }

  // Step 4: enough elements to draw from.
  if (pass.positives < k) {
    raiseMsgIdError(tarvo::lotpick::PosWeights{});
  }

  // Step 5: the complete levels above depth L - 2, up to the root alone. Each node is built once,
  // after both its children.
  for (std::uint32_t h = t / 8; h >= 1; h /= 2) {
    buildLevel(tree, h - 1, 2 * h - 2);
  }

  assert(treeInvariantsHold(tree));
  return tree;
}

}  // namespace lotpick
