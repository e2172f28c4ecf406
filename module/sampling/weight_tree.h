// The sum tree over one call's weights.
#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace lotpick {

// Heap-numbered nodes 0 .. 2n - 2: node j has children 2j + 1 and 2j + 2; nodes 0 .. n - 2 are
// internal, n - 1 .. 2n - 2 are the leaves, which hold elements 1 .. n from left to right. Every
// node has a total: a leaf's is its element's remaining weight, an internal node's is its right
// child's total plus its left child's, bit for bit, after the build and after every removal. The
// left child's total is the node's pivot.
//
// Storage: each internal node j owns one 16-byte record, its two children's totals, left then
// right. Node c >= 1 has its total in its parent's record; leaves own no storage of their own, and
// "is a leaf" is the test c >= n - 1. The root's total has a slot of its own. Where a record lives
// depends on its node's depth d. This header is the one place that says so: the build, the
// descents, the look-ahead and the refresh all reach the storage through the functions below, so
// a change of layout is a change of this file.
//
// Plain trees (depth L < kGroupedMinDepth, up to 2^16 elements) keep every record j at
// first + 2j, in the first block, and the root's total in its last slot, first + 2n - 2. For
// n = 5 (t = 8), the totals 15 = 6 + 9, 6 = 3 + 3, 9 = 4 + 5, 3 = 1 + 2:
//
//   slot     0   1 | 2   3 | 4   5 | 6   7 | 8
//   node     1   2 | 3   4 | 5   6 | 7   8 | 0
//   total    6   9 | 3   3 | 4   5 | 1   2 | 15
//   record   node 0| node 1| node 2| node 3| root
//
// Grouped trees (larger ones, L >= kGroupedMinDepth) split the internal depths 0 .. L - 1 in four
// parts, with B = L - 11 the first grouped depth:
//
//   depths 0 .. B - 1      top      record j at top + 2j                            second block
//   depths B .. B + 4      band A   one group per node of depth B                   second block
//   depths B + 5 .. L - 2  band B   one group per node of depth B + 5               first block
//   depth L - 1            deep     record of node t/2 - 1 + p at deep + 2p         second block
//
// A group holds the 31 records of a 5-level subtree in 32 record slots, 512 bytes, 8 lines when
// the group starts on a line (the build places the groups so where the block leaves room; with n
// a few elements above t/2 band B fills its block and its groups straddle lines): slot 0 is
// padding, the subtree's node of local heap number m (1 .. 31, its root 1, children 2m and 2m + 1)
// has slot m. A walk through a group touches one line per two levels or so (slots 1 - 3, 4 - 7, one
// of 8 - 15, one of 16 - 31), and the whole group is 8 lines that a look-ahead can ask for before
// the walk needs them:
//
//   line     0          1          2        3         4 .. 7
//   slots    pad 1 2 3  4 5 6 7    8 .. 11  12 .. 15  16 .. 31
//   depth    -   0 1 1  2 2 2 2    3        3         4
//
// The partial deepest internal level stays plain: it holds n - t/2 records, and groups over it
// would be mostly padding. The first block holds band B, t/2 record slots; the second the root's
// total, the top, band A and the deep level. The scratch touched is 16n bytes plus the padding,
// 16 (33 t / 2^11) bytes (under n/2), plus at most two lines of alignment.
//
// The addresses, in doubles, with `first` and `second` the two blocks of 2n - 1 doubles, G = 2^B
// the groups of band A and 32 G those of band B:
//
//   root     second
//   top      second + 2; record j (0 .. G - 2) at top + 2j
//   band A   a = lined(top + 2 (G - 1), second + 2n - 1, G); group g, slot m at
//            a + 64 g + 2 (m - 1)
//   deep     a + 64 G - 2, right after band A's last slot; position p at deep + 2p
//   band B   b = lined(first, first + 2n - 1, 32 G); group g, slot m at b + 64 g + 2 (m - 1)
//
// where lined(p, end, groups) is the first address from p on that lies 16 bytes past a 64-byte
// line, so that each group's slot 0 starts a line, if that address is a whole number of doubles
// from p and 64 groups - 2 doubles from it still end by `end`; otherwise p itself.
//
// The grouping depth: trees of this depth L and deeper are grouped, from 2^16 + 1 elements on
// (B = L - 11 >= 6). It is a build parameter, set in one place, the cache variable
// LOTPICK_GROUPED_MIN_DEPTH of module/CMakeLists.txt (17; 11 .. 32), so that a plug-in built for
// fuzzing can group trees of a few thousand elements; every call of a plug-in uses its value.
#ifndef LOTPICK_GROUPED_MIN_DEPTH
#error "LOTPICK_GROUPED_MIN_DEPTH comes from module/CMakeLists.txt"
#endif
inline constexpr std::uint32_t kGroupedMinDepth = LOTPICK_GROUPED_MIN_DEPTH;
inline constexpr std::uint32_t kBandLevels = 5;
// The depths below the top of a grouped tree: band A, band B and the deep level. A grouped tree
// of depth L has B = L - kBandedDepths top depths, so the shallowest one that can be grouped
// (from 2^10 + 1 elements on) has this depth and an empty top.
inline constexpr std::uint32_t kBandedDepths = 2 * kBandLevels + 1;
static_assert(kGroupedMinDepth >= kBandedDepths && kGroupedMinDepth <= 32);
inline constexpr std::uint32_t kGroupSlots = 64;  // doubles per group: 32 records of 2

// Records in heap order, record j at base + 2j: every record of a plain tree, and the top of a
// grouped one.
struct HeapRecords {
  double* base;

  [[nodiscard]] double* record(std::uint32_t j) const { return base + 2 * std::size_t{j}; }
};

// A plain tree's storage: the records of all its internal nodes in heap order, so that node
// c >= 1 has its total at slot c - 1 and its sibling's in the other half of the same record.
struct PlainStorage {
  HeapRecords records;

  [[nodiscard]] double* total(std::uint32_t node) const {
    assert(node >= 1);
    return records.base + (std::size_t{node} - 1);
  }
  [[nodiscard]] double siblingTotal(std::uint32_t node) const {
    assert(node >= 1);
    return records.base[(std::size_t{node} - 1) ^ 1];
  }
};

// The groups of one band: group g, slot m (1 .. 31) at base + 64 g + 2 (m - 1).
struct Band {
  double* base;

  [[nodiscard]] double* record(std::uint32_t group, std::uint32_t local) const {
    return base + kGroupSlots * std::size_t{group} + 2 * (std::size_t{local} - 1);
  }

  // Asks for the 8 lines of group g; only a hint. Forced inline: g++ 12 takes an out-of-line
  // function around __builtin_prefetch for one without effects and drops its calls from the
  // walks beside a descent (look_ahead.h), which then wait on a miss at every group.
  [[gnu::always_inline]] void prefetch(std::uint32_t group) const {
    const double* const first = base + kGroupSlots * std::size_t{group};  // slot 1
    __builtin_prefetch(first);
    for (std::size_t line = 1; line < kGroupSlots / 8; ++line) {
      __builtin_prefetch(first + 8 * line - 2);
    }
  }
};

// The records of depth L - 1 of a grouped tree: position p (node t/2 - 1 + p) at base + 2p, for
// p = 0 .. last (n - t/2 - 1).
struct DeepLevel {
  double* base;
  std::uint32_t last;

  [[nodiscard]] double* record(std::uint32_t position) const {
    return base + 2 * std::size_t{position};
  }

  // Asks for the lines of the records at positions p - 2 .. p + 2 (those that exist), two lines
  // or three; only a hint, forced inline as Band::prefetch is. A walk one draw ahead often ends a
  // position or two off: the draw in between moves its target by a fraction of a weight, and a
  // record covers two leaves.
  [[gnu::always_inline]] void prefetchAround(std::uint32_t position) const {
    const std::uint32_t low = position >= 2 ? position - 2 : 0;
    const std::uint32_t high = position + 2 <= last ? position + 2 : last;
    __builtin_prefetch(record(low));
    __builtin_prefetch(record(position <= last ? position : last));
    __builtin_prefetch(record(high));
  }
};

// A grouped tree's storage: the top, the two bands and the deep level.
struct GroupedStorage {
  HeapRecords top;             // depths 0 .. firstGrouped - 1
  Band bandA;                  // depths firstGrouped .. firstGrouped + 4
  Band bandB;                  // depths firstGrouped + 5 .. L - 2
  DeepLevel deep;              // depth L - 1
  std::uint32_t firstGrouped;  // B = L - kBandedDepths
};

struct WeightTree {
  std::variant<PlainStorage, GroupedStorage> storage;  // grouped from depth kGroupedMinDepth on
  double* root;                                        // the root's total
  std::uint32_t* path;  // L + 1 slots: the internal nodes of the latest descent, root first
  std::uint32_t n;      // elements, 2 .. 2^31
  std::uint32_t depth;  // L = log2 of bit_ceil(n), the depth of the deepest leaves
};

inline bool isGrouped(const WeightTree& tree) {
  return std::holds_alternative<GroupedStorage>(tree.storage);
}

// The storage of a tree of the one layout or the other; asking a tree for the layout it does not
// have is a fault of the caller (std::bad_variant_access).
inline const PlainStorage& plainStorage(const WeightTree& tree) {
  assert(!isGrouped(tree));
  return std::get<PlainStorage>(tree.storage);
}

inline const GroupedStorage& groupedStorage(const WeightTree& tree) {
  assert(isGrouped(tree));
  return std::get<GroupedStorage>(tree.storage);
}

// The node number of slot `local` (1 .. 31) of group g of the band whose groups' roots lie at
// depth `groupDepth`, on level `level` (0 .. 4) of the group: the group's root node, then the
// turns taken inside it.
inline std::uint32_t groupSlotNode(std::uint32_t groupDepth, std::uint32_t group,
                                   std::uint32_t level, std::uint32_t local) {
  return (((std::uint32_t{1} << groupDepth) + group) << level) +
         (local - (std::uint32_t{1} << level)) - 1;
}

// The records of the internal nodes of one depth: position q's (0 .. 2^d - 1, left to right,
// node 2^d - 1 + q) at base + stride (q >> shift) + 2 (q mod 2^shift). A plain depth is one run
// (shift 31, as q < 2^31); a depth of a band is one run of 2^shift records in each group.
struct LevelRecords {
  double* base;
  std::size_t stride;
  std::uint32_t shift;

  [[nodiscard]] double* record(std::uint32_t q) const {
    const std::uint32_t inRun = q & ((std::uint32_t{1} << shift) - 1);
    return base + stride * (q >> shift) + 2 * std::size_t{inRun};
  }
};

// Where the records of depth d (0 .. L - 1) live, for the loops of the build that go level by
// level and for recordAt and totalAt below.
inline LevelRecords levelRecords(const WeightTree& tree, std::uint32_t d) {
  constexpr std::uint32_t kOneRun = 31;
  if (!isGrouped(tree)) {
    return {plainStorage(tree).records.record((std::uint32_t{1} << d) - 1), 0, kOneRun};
  }
  const GroupedStorage& grouped = groupedStorage(tree);
  if (d < grouped.firstGrouped) {
    return {grouped.top.record((std::uint32_t{1} << d) - 1), 0, kOneRun};
  }
  if (d + 1 == tree.depth) {
    return {grouped.deep.base, 0, kOneRun};
  }
  const bool inA = d - grouped.firstGrouped < kBandLevels;
  const std::uint32_t below = (d - grouped.firstGrouped) % kBandLevels;  // the depth in the group
  return {(inA ? grouped.bandA : grouped.bandB).record(0, std::uint32_t{1} << below), kGroupSlots,
          below};
}

// The record of the internal node at depth d, position q.
inline double* recordAt(const WeightTree& tree, std::uint32_t d, std::uint32_t q) {
  return levelRecords(tree, d).record(q);
}

// Where the total of the node at depth d, position q lives: the root's slot, or its half of its
// parent's record.
inline double* totalAt(const WeightTree& tree, std::uint32_t d, std::uint32_t q) {
  return d == 0 ? tree.root : recordAt(tree, d - 1, q >> 1) + (q & 1);
}

// The depth of a node, floor(log2(node + 1)); the | 1 changes nothing for a node number and keeps
// the result a depth even where node + 1 wraps.
inline std::uint32_t depthOf(std::uint32_t node) {
  return static_cast<std::uint32_t>(std::bit_width((node + 1) | 1u)) - 1;
}

// Internal node j's record: its pivot (the left child's total) and its right child's total.
inline double* recordOf(const WeightTree& tree, std::uint32_t j) {
  const std::uint32_t d = depthOf(j);
  return recordAt(tree, d, j + 1 - (std::uint32_t{1} << d));
}

// Where node c's total lives: the root's slot, or its half of its parent's record.
inline double* totalOf(const WeightTree& tree, std::uint32_t node) {
  const std::uint32_t d = depthOf(node);
  return totalAt(tree, d, node + 1 - (std::uint32_t{1} << d));
}

inline double nodeTotal(const WeightTree& tree, std::uint32_t node) { return *totalOf(tree, node); }

inline bool isLeaf(const WeightTree& tree, std::uint32_t node) { return node >= tree.n - 1; }

// The leaf placement: with t = 2^L, elements 1 .. 2n - t sit at depth L from node t - 1, the rest
// at depth L - 1 from node n - 1. Both are written so that no intermediate leaves 32 bits: node + 2
// is at most 2n <= 2^32, and where it wraps at n = 2^31 the difference still comes out right.
// elementOf picks by a mask: which depth a drawn leaf has is a coin flip that g++ would branch on.
inline std::uint32_t elementOf(const WeightTree& tree, std::uint32_t leaf) {
  const std::uint32_t t = std::uint32_t{1} << tree.depth;
  const std::uint32_t shallowMask = std::uint32_t{0} - static_cast<std::uint32_t>(leaf + 1 < t);
  return leaf + 2 - t + (tree.n & shallowMask);
}

inline std::uint32_t leafOf(const WeightTree& tree, std::uint32_t element) {
  const std::uint32_t t = std::uint32_t{1} << tree.depth;
  return element - 1 < tree.n - (t - tree.n) ? element - 2 + t : element - 2 + (t - tree.n);
}

// The largest number of elements a tree holds: its sizes and node numbers are 32-bit.
inline constexpr std::uint32_t kMaxTreeElements = 0x80000000u;  // 2^31

// The depth L of the deepest leaves of a tree over n elements, 1 <= n <= 2^31: the number of
// halvings that bring bit_ceil(n) = 2^L down to 1. Above 2^31 bit_ceil would not fit 32 bits,
// which the tree's element bound rules out.
inline std::uint32_t treeDepth(std::uint32_t n) {
  assert(n >= 1 && n <= kMaxTreeElements);
  return static_cast<std::uint32_t>(std::bit_width(n - 1));
}

// Builds the tree over weights[0 .. n - 1] in scratch memory of the call, for 2 <= n <= 2^31 and
// 1 <= k <= n: three requests, two blocks of 2n - 1 doubles and the path's L + 1 words. Raises
// NegativeWeight at the first weight below 0 and PosWeights when fewer than k weights are above
// 0. The weights are read, never written. Trees of depth kGroupedMinDepth and deeper are grouped.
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
