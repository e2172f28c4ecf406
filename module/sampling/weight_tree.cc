#include "module/sampling/weight_tree.h"

#include "module/sampling/weight_tree_testing.h"

#include "module/errors/msg_id_error.h"
#include "module/host/host_arrays.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

namespace lotpick {

namespace {

// One pass over the weights in element order that fills the leaves and, while their totals are
// still in registers, the two internal levels above the deepest leaves: depth L - 1 and L - 2.
// The levels above those are a quarter of the tree's nodes at most and are built afterwards from
// depth L - 2. Built level by level from the leaves instead, the two bottom levels would read back
// about n leaf totals from memory that the scan has just written out of the caches.
struct LeafPass {
  const double* weights;
  double* deepRecords;  // depth L - 1's records, one run in either layout: the deep leaves' totals
  std::uint32_t pairs;  // n - t/2: the first `pairs` nodes of depth L - 1 are internal
  std::uint32_t positives;  // weights above 0 so far

  // Element i + 1 into the total at `slot`. Raises NegativeWeight before any later weight is
  // read. The tests are plain IEEE comparisons, false for NaN on purpose: -0.0 and NaN are neither
  // negative nor positive and pass uncounted; +infinity and every positive subnormal count.
  // Returns the weight, bit for bit (-0.0 stays -0.0).
  double fillLeaf(std::uint32_t i, double* slot) {
    const double weight = weights[i];
    if (weight < 0.0) {
      raiseMsgIdError(tarvo::lotpick::NegativeWeight{});
    }
    positives += weight > 0.0 ? 1u : 0u;
    *slot = weight;
    return weight;
  }

  // Position `pos` (0 .. t/2 - 1, left to right) of depth L - 1, node t/2 - 1 + pos: an internal
  // node over the deep leaves of elements 2 pos + 1 and 2 pos + 2, or the leaf of element
  // pos + pairs + 1. Stores its total at `slot` and returns it.
  double takePosition(std::uint32_t pos, double* slot) {
    if (pos >= pairs) {
      return fillLeaf(pos + pairs, slot);
    }
    double* const leaves = deepRecords + 2 * std::size_t{pos};
    const double left = fillLeaf(2 * pos, leaves);
    const double right = fillLeaf(2 * pos + 1, leaves + 1);
    return store(slot, left, right);
  }

  // An internal node's total from its children's: the sum is right + left, as at every level.
  static double store(double* slot, double left, double right) {
    const double sum = right + left;
    *slot = sum;
    return sum;
  }
};

// The internal nodes of depth d >= 1, from children already built. The sum is right + left.
// Records and parents' slots go in runs: one in a plain depth, one a group in a band, where a
// run of 2^s records of depth d has its 2^s totals side by side in the parents' records.
void buildLevel(const WeightTree& tree, std::uint32_t d) {
  const LevelRecords records = levelRecords(tree, d);
  const LevelRecords parents = levelRecords(tree, d - 1);
  const std::uint32_t width = std::uint32_t{1} << d;
  const std::uint32_t run = std::min(width, std::uint32_t{1} << records.shift);
  for (std::uint32_t first = 0; first < width; first += run) {
    const double* const record = records.record(first);
    double* const totals = parents.record(first >> 1) + (first & 1);
    for (std::uint32_t r = 0; r < run; ++r) {
      totals[r] = record[2 * std::size_t{r} + 1] + record[2 * std::size_t{r}];
    }
  }
}

// The upper records of band B's group g, from its 16 records of depth L - 2 and 8 of depth L - 3
// that the pass has just filled: the totals of the nodes of local slots 15 .. 2 into their
// parents' records, then the group root's total into band A's records. The sum is right + left,
// as at every level.
void completeGroup(const WeightTree& tree, std::uint32_t group) {
  const GroupedStorage& grouped = groupedStorage(tree);
  constexpr std::uint32_t kLastUnsummed =
      15;  // slots 16 .. 31 are depth L - 2's, summed by the pass
  for (std::uint32_t c = kLastUnsummed; c >= 2; --c) {
    const double* const record = grouped.bandB.record(group, c);
    grouped.bandB.record(group, c >> 1)[c & 1] = record[1] + record[0];
  }
  const double* const root = grouped.bandB.record(group, 1);
  const std::uint32_t depth = grouped.firstGrouped + kBandLevels;  // the group root's
  *totalAt(tree, depth, group) = root[1] + root[0];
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
void placeStorage(WeightTree& tree, double* first, double* second, std::size_t nodes,
                  std::uint32_t groupedFrom) {
  if (tree.depth < groupedFrom) {
    tree.storage = PlainStorage{{first}};
    tree.root = first + nodes - 1;
    return;
  }
  GroupedStorage grouped{};
  grouped.firstGrouped = tree.depth - kBandedDepths;  // band A, band B, the deep level below
  const std::size_t topRecords = (std::size_t{1} << grouped.firstGrouped) - 1;
  tree.root = second;
  grouped.top.base = second + 2;
  const std::size_t groupsA = std::size_t{1} << grouped.firstGrouped;
  grouped.bandA.base = placeGroups(grouped.top.base + 2 * topRecords, second + nodes, groupsA);
  grouped.deep.base = grouped.bandA.base + kGroupSlots * groupsA - 2;
  grouped.deep.last = tree.n - (std::uint32_t{1} << (tree.depth - 1)) - 1;
  grouped.bandB.base = placeGroups(first, first + nodes, groupsA << kBandLevels);
  assert(grouped.deep.record(grouped.deep.last) + 2 <= second + nodes);
  tree.storage = grouped;
}

// The scratch of one call's tree, in this order: two blocks of 2n - 1 doubles and the path. The
// records go into the two blocks as weight_tree.h draws them (a plain tree uses the first block
// alone), each slot in use written by the build. The draw loop writes each path slot before
// reading it, so the zero fill is not relied on.
TreeScratch callScratch(std::uint32_t n) {
  const std::size_t nodes = 2 * static_cast<std::size_t>(n) - 1;
  TreeScratch scratch{};
  scratch.first = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  scratch.second = static_cast<double*>(vxCalloc(nodes, sizeof(double)));
  scratch.path =
      static_cast<std::uint32_t*>(vxCalloc(std::size_t{treeDepth(n)} + 1, sizeof(std::uint32_t)));
  return scratch;
}

// The build in the given memory, grouped from depth `groupedFrom` on.
WeightTree buildIn(const TreeScratch& scratch, const double* weights, std::uint32_t n,
                   std::uint32_t k, std::uint32_t groupedFrom) {
  assert(n >= 2 && n <= kMaxTreeElements);
  assert(k >= 1 && k <= n);
  assert(groupedFrom >= kBandedDepths);

  // Step 1: the shape. t/2 < n <= t = 2^L.
  const std::uint32_t t = std::bit_ceil(n);
  const std::uint32_t levels = treeDepth(n);
  const std::size_t nodes = 2 * static_cast<std::size_t>(n) - 1;

  // Step 2: the storage in the given memory.
  WeightTree tree{};
  tree.path = scratch.path;
  tree.n = n;
  tree.depth = levels;
  placeStorage(tree, scratch.first, scratch.second, nodes, groupedFrom);

  // Step 3: the leaves, in element order, with the two levels above the deepest leaves. The first
  // 2n - t elements (written n - (t - n) so that 2n cannot wrap) fill depth L from node t - 1, in
  // pairs under the internal nodes t/2 - 1 .. n - 2 of depth L - 1; the rest sit at depth L - 1
  // from node n - 1. Afterwards the leaves read left to right hold elements 1 .. n. With L = 1
  // (n = 2) the root is the only internal node and there is no depth L - 2.
  LeafPass pass{weights, recordAt(tree, levels - 1, 0), n - t / 2, 0};
  const bool grouped = isGrouped(tree);
  if (levels == 1) {
    pass.takePosition(0, tree.root);
  } else {
    // Depth L - 1's totals sit in the records of depth L - 2, depth L - 2's in those of depth
    // L - 3 (or in the root's slot when L = 2). In a plain tree each is one run; in a grouped one
    // each band B group holds 16 records of depth L - 2 and 8 of depth L - 3, so the pass goes
    // group by group and completes each group's upper records while its lines are still in the
    // caches.
    const LevelRecords pairRecords = levelRecords(tree, levels - 2);
    const bool rootAbove = levels == 2;
    const LevelRecords parentRecords = levelRecords(tree, rootAbove ? 0 : levels - 3);
    const std::uint32_t width = t / 4;  // nodes of depth L - 2
    const std::uint32_t run = grouped ? std::uint32_t{1} << (kBandLevels - 1) : width;
    for (std::uint32_t first = 0; first < width; first += run) {
      double* const pairSlots = pairRecords.record(first);
      double* const parentSlots = rootAbove ? tree.root : parentRecords.record(first >> 1);
      for (std::uint32_t r = 0; r < run; ++r) {
        const std::uint32_t m = first + r;
        const double left = pass.takePosition(2 * m, pairSlots + 2 * std::size_t{r});
        const double right = pass.takePosition(2 * m + 1, pairSlots + 2 * std::size_t{r} + 1);
        LeafPass::store(parentSlots + r, left, right);
      }
      if (grouped) {
        completeGroup(tree, first / run);
      }
    }
  }

  // Step 4: enough elements to draw from.
  if (pass.positives < k) {
    raiseMsgIdError(tarvo::lotpick::PosWeights{});
  }

  // Step 5: the complete levels above, up to the root alone: above depth L - 2 in a plain tree,
  // above band B in a grouped one. Each node is built once, after both its children. With L <= 2
  // the pass has built the root.
  if (levels >= 3) {
    const std::uint32_t built =
        grouped ? groupedStorage(tree).firstGrouped + kBandLevels : levels - 2;
    for (std::uint32_t d = built - 1; d >= 1; --d) {
      buildLevel(tree, d);
    }
    const double* const top = recordAt(tree, 0, 0);
    *tree.root = top[1] + top[0];
  }

  assert(treeInvariantsHold(tree));
  return tree;
}

}  // namespace

WeightTree buildWeightTree(const double* weights, std::uint32_t n, std::uint32_t k) {
  // Above 2^31 elements t would wrap to 0 and 2n - 1 would not fit the 32-bit node numbers.
  assert(n >= 2 && n <= kMaxTreeElements);
  return buildIn(callScratch(n), weights, n, k, kGroupedMinDepth);
}

WeightTree buildWeightTreeGroupedFrom(const double* weights, std::uint32_t n, std::uint32_t k,
                                      std::uint32_t groupedFrom) {
  assert(n >= 2 && n <= kMaxTreeElements);
  return buildIn(callScratch(n), weights, n, k, groupedFrom);
}

WeightTree buildWeightTreeIn(const TreeScratch& scratch, const double* weights, std::uint32_t n,
                             std::uint32_t k, std::uint32_t groupedFrom) {
  return buildIn(scratch, weights, n, k, groupedFrom);
}

}  // namespace lotpick
