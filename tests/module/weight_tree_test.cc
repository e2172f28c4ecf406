// The weight tree's shape, contents, scratch requests and refusals, built inside a host call.
#include "module/sampling/weight_tree.h"

#include "module/sampling/weight_tree_testing.h"
#include "tests/module/reference_sampler.h"

#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"

#include <fl/except.h>
#include <tarvo/lotpick/messages.h>
#include <zelhost/call.h>
#include <zelhost/observer.h>
#include <zelhost/switches.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using lotpick::WeightTree;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmallest = std::numeric_limits<double>::denorm_min();  // 2^-1074

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The leaves in left-to-right (in-order) order, found by walking the heap numbering.
void collectLeaves(const WeightTree& tree, std::uint32_t node, std::vector<std::uint32_t>& out) {
  if (node + 1 >= tree.n) {
    out.push_back(node);
    return;
  }
  collectLeaves(tree, 2 * node + 1, out);
  collectLeaves(tree, 2 * node + 2, out);
}

std::vector<std::uint32_t> leavesLeftToRight(const WeightTree& tree) {
  std::vector<std::uint32_t> leaves;
  collectLeaves(tree, 0, leaves);
  return leaves;
}

// Leaf i (left to right) holds element i + 1 with weights[i], bit for bit, and every internal node
// holds its left total and its sum, bit for bit. Returns the first place that does not, or "".
std::string treeMismatch(const WeightTree& tree, const std::vector<double>& weights) {
  const std::vector<std::uint32_t> leaves = leavesLeftToRight(tree);
  if (leaves.size() != weights.size()) {
    return "leaf count " + std::to_string(leaves.size());
  }
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (lotpick::elementOf(tree, leaves[i]) != i + 1 ||
        lotpick::leafOf(tree, static_cast<std::uint32_t>(i + 1)) != leaves[i] ||
        bits(lotpick::nodeTotal(tree, leaves[i])) != bits(weights[i])) {
      return "leaf " + std::to_string(i);
    }
  }
  for (std::uint32_t j = 0; j + 1 < tree.n; ++j) {
    const double left = lotpick::nodeTotal(tree, 2 * j + 1);
    const double right = lotpick::nodeTotal(tree, 2 * j + 2);
    if (bits(lotpick::recordOf(tree, j)[0]) != bits(left) ||
        bits(lotpick::recordOf(tree, j)[1]) != bits(right) ||
        bits(lotpick::nodeTotal(tree, j)) != bits(right + left)) {
      return "node " + std::to_string(j);
    }
  }
  return "";
}

// Builds inside a host call and hands the tree to `check` before the call's scratch is reclaimed.
zel::host::CallOutcome buildThen(const std::vector<double>& weights, std::uint32_t k,
                                 const std::function<void(const WeightTree&)>& check) {
  return zel::host::runAsCall([&] {
    check(lotpick::buildWeightTree(weights.data(), static_cast<std::uint32_t>(weights.size()), k));
  });
}

// Whether the call ended with the module's error of kind Message, caught by its exact type.
template <class Message>
bool raised(const std::exception_ptr& error) {
  return error_catching::caughtAs<error_catching::ExactError<Message>>(error);
}

struct CallocRecorder : zel::host::CallObserver {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  void onCalloc(std::size_t count, std::size_t size) override { calls.emplace_back(count, size); }
};

// The module's own error objects reach the test: the channel returns instead of throwing.
class WeightTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { zel::host::switches().errorChannel = zel::host::ChannelMode::Returns; }
  void TearDown() override {
    zel::host::setObserver(nullptr);
    zel::host::resetSwitches();
  }
};

// The depth rounds n up to a power of two over the whole range of n, to 2^31 (above it the
// tree's element bound refuses n before any depth is taken).
TEST(TreeDepth, RoundsUpToAPowerOfTwo) {
  struct Case {
    std::uint32_t x, next;
  };
  const Case cases[] = {
      {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::uint32_t{1} << lotpick::treeDepth(c.x), c.next) << c.x;
  }
  for (std::uint32_t l = 0; l < 32; ++l) {
    EXPECT_EQ(lotpick::treeDepth(std::uint32_t{1} << l), l);
  }
}

struct Layout {
  std::uint32_t n, t, levels;
  std::vector<std::uint32_t> leafOfElement;  // the node of elements 1 .. n
};

void PrintTo(const Layout& c, std::ostream* os) {
  *os << "n " << c.n << ", t " << c.t << ", " << c.levels << " levels";
}

class LayoutTest : public WeightTreeTest, public ::testing::WithParamInterface<Layout> {};

// Where each element sits, the depth, and the three scratch requests in order: two blocks of
// 2n - 1 doubles, then path (L + 1 words).
TEST_P(LayoutTest, PlacesElementsAndRequestsScratch) {
  const Layout& layout = GetParam();
  EXPECT_EQ(std::bit_ceil(layout.n), layout.t);
  std::vector<double> weights(layout.n);
  for (std::uint32_t i = 0; i < layout.n; ++i) {
    weights[i] = i + 1.0;
  }
  CallocRecorder recorder;
  zel::host::setObserver(&recorder);
  const auto outcome = buildThen(weights, 1, [&](const WeightTree& tree) {
    EXPECT_EQ(tree.n, layout.n);
    EXPECT_EQ(tree.depth, layout.levels);
    EXPECT_EQ(leavesLeftToRight(tree), layout.leafOfElement);
    EXPECT_EQ(treeMismatch(tree, weights), "");
  });
  zel::host::setObserver(nullptr);
  ASSERT_FALSE(outcome.error);
  const std::size_t nodes = 2 * layout.n - 1;
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {
      {nodes, 8}, {nodes, 8}, {layout.levels + 1, 4}};
  EXPECT_EQ(recorder.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(SmallN, LayoutTest,
                         ::testing::Values(Layout{2, 2, 1, {1, 2}}, Layout{3, 4, 2, {3, 4, 2}},
                                           Layout{4, 4, 2, {3, 4, 5, 6}},
                                           Layout{5, 8, 3, {7, 8, 4, 5, 6}},
                                           Layout{6, 8, 3, {7, 8, 9, 10, 5, 6}},
                                           Layout{7, 8, 3, {7, 8, 9, 10, 11, 12, 6}},
                                           Layout{8, 8, 3, {7, 8, 9, 10, 11, 12, 13, 14}},
                                           Layout{9, 16, 4, {15, 16, 8, 9, 10, 11, 12, 13, 14}}),
                         [](const auto& p) { return "n" + std::to_string(p.param.n); });

TEST_F(WeightTreeTest, FiveWeightsGiveTheWorkedArrays) {
  const auto outcome = buildThen({1, 2, 3, 4, 5}, 2, [](const WeightTree& tree) {
    // Node by node: the totals of nodes 0 .. 8, the elements of leaves 4 .. 8, and the block's
    // slots, the records of nodes 0 .. 3 and then the root's total.
    std::vector<double> totals;
    for (std::uint32_t node = 0; node < 9; ++node) {
      totals.push_back(lotpick::nodeTotal(tree, node));
    }
    EXPECT_EQ(totals, (std::vector<double>{15, 6, 9, 3, 3, 4, 5, 1, 2}));
    std::vector<std::uint32_t> elements;
    for (std::uint32_t leaf = 4; leaf < 9; ++leaf) {
      elements.push_back(lotpick::elementOf(tree, leaf));
    }
    EXPECT_EQ(elements, (std::vector<std::uint32_t>{3, 4, 5, 1, 2}));
    const double* const slots = lotpick::plainStorage(tree).records.base;
    EXPECT_EQ(std::vector<double>(slots, slots + 9),
              (std::vector<double>{6, 9, 3, 3, 4, 5, 1, 2, 15}));
  });
  EXPECT_FALSE(outcome.error);
}

// Every size up to a few thousand, with weights of mixed magnitudes, subnormals and zeros.
TEST_F(WeightTreeTest, EveryNHoldsItsLeavesInOrderAndItsSums) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> exponent(-300.0, 300.0);
  std::string mismatch;
  for (std::uint32_t n = 2; n <= 3000; ++n) {
    std::vector<double> weights(n);
    for (double& w : weights) {
      const std::uint64_t kind = random() % 8;
      w = kind == 0   ? 0.0
          : kind == 1 ? kSmallest * static_cast<double>(random() % 1000)
                      : std::pow(10.0, exponent(random)) / n;
    }
    weights[random() % n] = 1.0;  // at least one positive weight
    const auto outcome = buildThen(
        weights, 1, [&](const WeightTree& tree) { EXPECT_EQ(treeMismatch(tree, weights), ""); });
    ASSERT_FALSE(outcome.error) << n;
    if (HasFailure()) {
      FAIL() << "n = " << n;
    }
  }
}

// Trees of more than 2^16 elements keep their deep levels in groups of records: around the sizes
// where the layout changes (the first grouped depth, n just above t/2 where band B fills its block
// to the last slots, n = t), every node has its total in a slot of its own and the tree holds its
// leaves and sums.
TEST_F(WeightTreeTest, GroupedTreesGiveEveryNodeItsOwnSlot) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (const std::uint32_t n :
       {65536u, 65537u, 65538u, 65539u, 65541u, 131071u, 131072u, 131073u, 300007u}) {
    std::vector<double> weights(n);
    for (double& w : weights) {
      w = uniform(random);
    }
    const auto outcome = buildThen(weights, 1, [&](const WeightTree& tree) {
      EXPECT_EQ(treeMismatch(tree, weights), "") << n;
      std::vector<const double*> slots;
      for (std::uint32_t node = 0; node <= 2 * (n - 1); ++node) {
        slots.push_back(lotpick::totalOf(tree, node));
      }
      std::sort(slots.begin(), slots.end());
      EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end()) << n;
    });
    ASSERT_FALSE(outcome.error) << n;
  }
}

// The storage read as weight_tree.h's comment places it, with the addresses worked out here from
// the two blocks' starts alone (not through the module's recordOf or totalAt), against the totals
// of the plain reference tree: every internal node's record holds its children's totals, the
// root's slot the sum, and every other slot of both blocks is still 0. A consistent error in the
// module's own addressing, which the checks through recordOf would pass, fails here.
struct StorageCase {
  std::uint32_t n;
  std::uint32_t groupedFrom;
  std::size_t offset;  // doubles past a line where both blocks start
  friend void PrintTo(const StorageCase& c, std::ostream* os) {
    *os << "n " << c.n << ", grouped from depth " << c.groupedFrom << ", offset " << c.offset;
  }
};

// lined(p, end, groups) of the layout: the first address from p on that lies 16 bytes past a line,
// where 64 groups - 2 doubles from it end by `end`; otherwise p.
const double* lined(const double* p, const double* end, std::size_t groups) {
  const auto address = std::bit_cast<std::uintptr_t>(p);
  const std::size_t skip = (16 + 64 - address % 64) % 64 / sizeof(double);
  return p + skip + 64 * groups - 2 <= end ? p + skip : p;
}

class StorageTest : public WeightTreeTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(StorageTest, EveryRecordSitsWhereTheLayoutSays) {
  const StorageCase& c = GetParam();
  const std::uint32_t n = c.n;
  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> weight(0.5, 1.5);  // no total is 0
  std::vector<double> weights(n);
  for (double& w : weights) {
    w = weight(random);
  }
  const reference::Tree expected = reference::build(weights);
  const std::size_t nodes = 2 * std::size_t{n} - 1;
  std::vector<double> firstStorage(nodes + 16, 0.0);
  std::vector<double> secondStorage(nodes + 16, 0.0);
  const auto atOffset = [&](std::vector<double>& storage) {
    const auto address = std::bit_cast<std::uintptr_t>(storage.data());
    return storage.data() + (64 - address % 64) % 64 / sizeof(double) + c.offset;
  };
  double* const first = atOffset(firstStorage);
  double* const second = atOffset(secondStorage);
  std::vector<std::uint32_t> path(33);

  const auto outcome = zel::host::runAsCall([&] {
    lotpick::buildWeightTreeIn({first, second, path.data()}, weights.data(), n, 1, c.groupedFrom);
  });
  ASSERT_FALSE(outcome.error);

  const auto levels = static_cast<std::uint32_t>(std::bit_width(n - 1));  // L
  const bool grouped = levels >= c.groupedFrom;
  const std::uint32_t b = grouped ? levels - 11 : levels;  // B, the first grouped depth
  const std::size_t groupsA = std::size_t{1} << b;
  const double* const top = grouped ? second + 2 : first;
  const double* const root = grouped ? second : first + nodes - 1;
  const double* const bandA = lined(top + 2 * (groupsA - 1), second + nodes, groupsA);
  const double* const deep = bandA + 64 * groupsA - 2;
  const double* const bandB = lined(first, first + nodes, 32 * groupsA);
  // The record of internal node j, at depth d and position q.
  const auto recordOf = [&](std::uint32_t j) -> const double* {
    const auto d = static_cast<std::uint32_t>(std::bit_width(j + 1)) - 1;
    const std::uint32_t q = j + 1 - (std::uint32_t{1} << d);
    if (d < b) {
      return top + 2 * std::size_t{j};
    }
    if (d + 1 == levels) {
      return deep + 2 * std::size_t{q};
    }
    const bool inA = d < b + 5;
    const std::uint32_t level = d - (inA ? b : b + 5);  // inside the group
    const std::uint32_t group = q >> level;
    const std::uint32_t local = (1u << level) + (q & ((1u << level) - 1));
    return (inA ? bandA : bandB) + 64 * std::size_t{group} + 2 * (std::size_t{local} - 1);
  };

  std::vector<const double*> used = {root};
  EXPECT_EQ(bits(*root), bits(expected.subtotal[0])) << "the root's slot";
  for (std::uint32_t j = 0; j + 1 < n; ++j) {
    const double* const record = recordOf(j);
    ASSERT_TRUE((record >= first && record + 2 <= first + nodes) ||
                (record >= second && record + 2 <= second + nodes))
        << "node " << j << " lies outside both blocks";
    ASSERT_EQ(bits(record[0]), bits(expected.subtotal[2 * j + 1])) << "node " << j << ", left";
    ASSERT_EQ(bits(record[1]), bits(expected.subtotal[2 * j + 2])) << "node " << j << ", right";
    used.push_back(record);
    used.push_back(record + 1);
  }
  std::sort(used.begin(), used.end());
  ASSERT_EQ(std::adjacent_find(used.begin(), used.end()), used.end()) << "two nodes share a slot";
  for (const double* block : {first, second}) {
    for (const double* slot = block; slot < block + nodes; ++slot) {
      if (!std::binary_search(used.begin(), used.end(), slot)) {
        ASSERT_EQ(bits(*slot), 0u)
            << "a slot outside the layout was written, " << (block == first ? "first" : "second")
            << " block + " << slot - block;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGrouped, StorageTest,
                         ::testing::Values(StorageCase{2, 17, 0}, StorageCase{5, 17, 0},
                                           StorageCase{3001, 17, 3}, StorageCase{65536, 17, 0},
                                           StorageCase{1025, 11, 0}, StorageCase{1025, 11, 6},
                                           StorageCase{1026, 11, 1}, StorageCase{1500, 11, 4},
                                           StorageCase{2048, 11, 7}, StorageCase{2049, 12, 0},
                                           StorageCase{3001, 12, 2}, StorageCase{4097, 12, 4},
                                           StorageCase{65537, 17, 0}, StorageCase{131072, 17, 5}),
                         [](const auto& p) {
                           return "n" + std::to_string(p.param.n) + "From" +
                                  std::to_string(p.param.groupedFrom) + "Offset" +
                                  std::to_string(p.param.offset);
                         });

// The leaf placement both ways at the edges of the 32-bit sizes: the first and last element of
// each depth, for trees of 2^31 elements and just below, where node + 2 would not fit 32 bits.
TEST(LeafPlacement, MapsElementsToLeavesAndBack) {
  struct Case {
    std::uint32_t n, depth, element, leaf;
  };
  const Case cases[] = {{2, 1, 1, 1},
                        {2, 1, 2, 2},
                        {5, 3, 2, 8},
                        {5, 3, 3, 4},
                        {0x80000000u, 31, 1, 0x7FFFFFFFu},
                        {0x80000000u, 31, 0x80000000u, 0xFFFFFFFEu},
                        {0x7FFFFFFFu, 31, 0x7FFFFFFEu, 0xFFFFFFFCu},
                        {0x7FFFFFFFu, 31, 0x7FFFFFFFu, 0x7FFFFFFEu},
                        {0x40000001u, 31, 2, 0x80000000u},
                        {0x40000001u, 31, 3, 0x40000000u}};
  for (const Case& c : cases) {
    WeightTree tree{};
    tree.n = c.n;
    tree.depth = c.depth;
    EXPECT_EQ(lotpick::leafOf(tree, c.element), c.leaf) << c.n << " " << c.element;
    EXPECT_EQ(lotpick::elementOf(tree, c.leaf), c.element) << c.n << " " << c.leaf;
  }
}

enum class Result { Builds, NegativeWeight, PosWeights };

struct EdgeCase {
  const char* name;
  std::vector<double> weights;
  std::uint32_t k;
  Result result;
  friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

class BuildEdgeTest : public WeightTreeTest, public ::testing::WithParamInterface<EdgeCase> {};

// Which weights the build accepts, counts or refuses; an accepted tree holds them bit for bit
// (-0.0 stays -0.0, a NaN stays in its leaf and spreads into the sums above it).
TEST_P(BuildEdgeTest, AcceptsOrRefuses) {
  const EdgeCase& c = GetParam();
  const auto outcome = buildThen(c.weights, c.k, [&](const WeightTree& tree) {
    EXPECT_EQ(c.result, Result::Builds);
    EXPECT_EQ(treeMismatch(tree, c.weights), "");
  });
  switch (c.result) {
    case Result::Builds:
      EXPECT_FALSE(outcome.error);
      break;
    case Result::NegativeWeight:
      EXPECT_TRUE(raised<tarvo::lotpick::NegativeWeight>(outcome.error));
      break;
    case Result::PosWeights:
      EXPECT_TRUE(raised<tarvo::lotpick::PosWeights>(outcome.error));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Weights, BuildEdgeTest,
    ::testing::Values(EdgeCase{"NegativeBeforeNaN", {2, -1, kNaN}, 1, Result::NegativeWeight},
                      EdgeCase{
                          "NegativeBeforeTooFewPositive", {0, 0, -1}, 3, Result::NegativeWeight},
                      EdgeCase{"MinusInfinity", {1, -kInf}, 1, Result::NegativeWeight},
                      EdgeCase{"OnePositiveForOne", {0, 3, 0}, 1, Result::Builds},
                      EdgeCase{"OnePositiveForTwo", {0, 3, 0}, 2, Result::PosWeights},
                      EdgeCase{"MinusZeroIsNotPositive", {-0.0, 1}, 2, Result::PosWeights},
                      EdgeCase{"MinusZeroKeptInItsLeaf", {-0.0, 1}, 1, Result::Builds},
                      EdgeCase{"InfinityIsPositive", {kInf, 1}, 2, Result::Builds},
                      EdgeCase{"NaNIsNotCounted", {kNaN, 1, 1}, 2, Result::Builds},
                      EdgeCase{"NaNCannotMakeUpTheCount", {kNaN, 1, 1}, 3, Result::PosWeights},
                      EdgeCase{"SmallestSubnormalIsPositive", {kSmallest, 0}, 1, Result::Builds}),
    [](const auto& p) { return std::string(p.param.name); });

// The scan stops at a negative weight: a weight after it is never read. The array ends right after
// the negative weight, so a read past it is an overflow that the sanitizer build reports.
TEST_F(WeightTreeTest, NegativeWeightEndsTheScan) {
  const std::vector<double> prefix = {1, -1};
  const auto outcome = zel::host::runAsCall([&] { lotpick::buildWeightTree(prefix.data(), 3, 1); });
  EXPECT_TRUE(raised<tarvo::lotpick::NegativeWeight>(outcome.error));
}

}  // namespace
