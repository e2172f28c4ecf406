// The draw loop on trees of the module's own build, fed replayed or seeded variates through the
// call's default stream.
#include "module/sampling/draw_loop.h"
#include "module/random/uniform_source.h"
#include "module/sampling/weight_tree.h"
#include "module/sampling/weight_tree_testing.h"
#include "tests/module/draw_support.h"

#include "module/errors/msg_id_error.h"
#include "tests/support/error_catching.h"

#include <fl/except.h>
#include <tarvo/lotpick/messages.h>
#include <zelhost/call.h>
#include <zelhost/observer.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using draw_support::raisedAlgorithmFailed;
using lotpick::WeightTree;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double s = std::numeric_limits<double>::denorm_min();  // 2^-1074

std::uint32_t size32(const std::vector<double>& v) { return static_cast<std::uint32_t>(v.size()); }

// Each test runs with the module's own error objects reaching it and restores the host afterwards:
// the normal error channel, no observer, and the default stream of start-up (seed 0).
class DrawLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { zel::host::switches().errorChannel = zel::host::ChannelMode::Returns; }
  void TearDown() override {
    zel::host::setObserver(nullptr);
    zel::host::reseedDefaultStream(0);
    zel::host::resetSwitches();
  }

  // Builds the tree for (weights, k) and draws k elements from the default stream, in one call.
  // Entries not drawn stay 0.
  static zel::host::CallOutcome sample(const std::vector<double>& weights, std::uint32_t k,
                                       std::vector<double>& row) {
    row.assign(k, 0.0);
    return zel::host::runAsCall([&] {
      WeightTree tree = lotpick::buildWeightTree(weights.data(), size32(weights), k);
      lotpick::UniformSource source{};
      lotpick::drawSample(tree, k, row.data(), source);
    });
  }
};

struct DrawCase {
  const char* name;
  std::vector<double> weights;
  std::vector<double> variates;  // one per draw
  std::vector<double> row;       // as the call leaves it: 0 where no element was written
  bool fails;                    // BinaryTreeAlgorithmFailed after the entries of `row`
  friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
};

class DrawCaseTest : public DrawLoopTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawCaseTest, DrawsTheExpectedRow) {
  const DrawCase& c = GetParam();
  zel::host::setDefaultStream(zel::host::makeReplayStream(c.variates));
  std::vector<double> row;
  const auto outcome = sample(c.weights, size32(c.row), row);
  EXPECT_EQ(row, c.row);
  if (c.fails) {
    EXPECT_TRUE(raisedAlgorithmFailed(outcome.error));
  } else {
    EXPECT_FALSE(outcome.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, DrawCaseTest,
    ::testing::Values(
        DrawCase{"WorkedExample", {1, 2, 3, 4, 5}, {0.5, 0.5}, {4, 3}, false},
        // u = 0.4 makes the target 6, the total of elements 1 .. 3; u = 0.2 makes it 3.
        DrawCase{"TieAtThreeGoesLeft", {1, 2, 3, 4, 5}, {0.4}, {3}, false},
        DrawCase{"TieAtTwoGoesLeft", {1, 2, 3, 4, 5}, {0.2}, {2}, false},
        DrawCase{"OneTakesTheLastWeighted", {1, 2, 3}, {1, 1, 1}, {3, 2, 1}, false},
        // 3.5 - 3.3 is 0.20000000000000018, above node 2's total 0.2: lowered, it ties left.
        DrawCase{"CeilingKeepsOffTheZeroWeight", {0.3, 3.0, 0.2, 0}, {1}, {3}, false},
        // 0.5 * 7s rounds to 4s; 2s and then s are lifted to 2^-1022 and lowered to 5s and s.
        DrawCase{"FloorThenCeilingOnSubnormals", {0, 2 * s, 4 * s, s}, {0.5}, {4}, false},
        // s after the right turn: floored to 2^-1022, then lowered to 4s, it ties left at node 2;
        // the other order would leave 2^-1022, go right and meet the zero weight.
        DrawCase{"FloorBeforeCeiling", {0, 2 * s, 4 * s, 0}, {0.5}, {3}, false},
        DrawCase{"ZeroVariateGoesLeft", {1, 2, 3}, {0, 0.5, 0.5}, {1, 3, 2}, false},
        DrawCase{"ZeroVariateOnDrawnFirst", {2, 0, 3}, {0, 0}, {1, 0}, true},
        DrawCase{"ZeroVariateOnZeroWeight", {0, 2, 3}, {0}, {0}, true},
        DrawCase{"SubnormalTotalRoundsTargetToZero", {s, s, s}, {0.5, 0.5, 0.5}, {2, 1, 0}, true},
        // While a weight of +infinity remains, the draw takes the lowest-numbered one.
        DrawCase{"InfinitiesFirstInOrder",
                 {1, kInf, 2, kInf},
                 {0.5, 0.5, 0.5, 0.5},
                 {2, 4, 3, 1},
                 false},
        // 0 * infinity is NaN, a target that would go right at every node: the rule takes the
        // infinity all the same.
        DrawCase{"ZeroVariateTakesTheInfinity", {kInf, 1, 2}, {0, 0.2}, {1, 2}, false},
        DrawCase{"ZeroVariateTakesTheInfinityBeforeAZero", {kInf, 1, 0}, {0}, {1}, false},
        DrawCase{"ExtremeVariatesTakeTheLowestInfinity",
                 {1, 2, kInf, 3, kInf, kInf},
                 {1, 0, 0x1p-53},
                 {3, 5, 6},
                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// Finite weights whose total overflows to +infinity: the draw that meets such a total fails.
// While a weight of +infinity is left the draws take those first, and once the total is finite
// again they go on as usual.
INSTANTIATE_TEST_SUITE_P(
    Overflow, DrawCaseTest,
    ::testing::Values(
        DrawCase{"FailsAtTheFirstDraw", {1e308, 1e308, 1e308}, {0.5}, {0}, true},
        DrawCase{"FailsWithAZeroVariate", {1e308, 1e308, 1e308}, {0}, {0}, true},
        DrawCase{"FailsOnceTheInfinitiesAreDrawn",
                 {1e308, kInf, 1e308, kInf},
                 {0.5, 0.5, 0.5, 0.5},
                 {2, 4, 0, 0},
                 true},
        // The left subtree's 1e308 + 1e308 is +infinity too, and a target of +infinity would go
        // left into it: the infinity is taken first all the same, whatever the variate.
        DrawCase{
            "OverflowedLeftSumDoesNotHideTheInfinity", {1e308, 1e308, kInf}, {0.5}, {3}, false},
        DrawCase{"OverflowedSumLeftOverFails", {1e308, 1e308, kInf}, {1, 1, 1}, {3, 0, 0}, true},
        DrawCase{"ZeroVariateWithAnOverflowedSum", {kInf, 1e308, 1e308}, {0, 0.5}, {1, 0}, true},
        // Infinities on both sides of overflowed sums, whose remainder overflows in turn.
        DrawCase{"InfinitiesAmongOverflowedSums",
                 {1e308, kInf, 1e308, 1, kInf, 1e308, 2, 3},
                 {0.9, 0.1, 0.9},
                 {2, 5, 0},
                 true},
        DrawCase{"GoesOnOnceTheTotalIsFinite",
                 {0.5e308, kInf, 1e308, 0.25e308},
                 {1, 1, 1},
                 {2, 4, 3},
                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// An undrawn NaN weight makes the root's total NaN: the first draw fails wherever the NaN sits,
// with any variate.
INSTANTIATE_TEST_SUITE_P(
    NaNWeights, DrawCaseTest,
    ::testing::Values(DrawCase{"First", {kNaN, 1, 1}, {0.5, 0.5}, {0, 0}, true},
                      DrawCase{"Inside", {1, 2, 3, kNaN, 5}, {0.5}, {0}, true},
                      DrawCase{"Last", {1, 1, kNaN}, {0.5, 0.5}, {0, 0}, true},
                      DrawCase{"ZeroVariate", {kNaN, 1}, {0}, {0}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The totals of nodes 0 .. 2n - 2, read through the tree's own map from nodes to storage.
std::vector<double> nodeTotals(const WeightTree& tree) {
  std::vector<double> totals;
  for (std::uint32_t node = 0; node + 1 < 2 * tree.n; ++node) {
    totals.push_back(lotpick::nodeTotal(tree, node));
  }
  return totals;
}

// The worked example one draw at a time, with the totals of nodes 0 .. 8 after each draw.
TEST_F(DrawLoopTest, WorkedExampleRefreshesTheTotals) {
  struct After {
    double element;
    std::vector<double> totals;
    std::uint32_t path[2];
  };
  const After steps[] = {
      {4, {11, 6, 5, 3, 3, 0, 5, 1, 2}, {0, 2}},
      {3, {8, 3, 5, 3, 0, 0, 5, 1, 2}, {0, 1}},
  };
  zel::host::setDefaultStream(zel::host::makeReplayStream({0.5, 0.5}));
  const std::vector<double> weights = {1, 2, 3, 4, 5};
  const auto outcome = zel::host::runAsCall([&] {
    WeightTree tree = lotpick::buildWeightTree(weights.data(), 5, 2);
    lotpick::UniformSource source{};
    for (const After& step : steps) {
      double element = 0;
      lotpick::drawSample(tree, 1, &element, source);
      EXPECT_EQ(element, step.element);
      EXPECT_EQ(nodeTotals(tree), step.totals);
      EXPECT_EQ(tree.path[0], step.path[0]);
      EXPECT_EQ(tree.path[1], step.path[1]);
    }
  });
  EXPECT_FALSE(outcome.error);
}

TEST_F(DrawLoopTest, ZeroWeightsAreNeverDrawn) {
  const std::vector<std::vector<double>> allowed = {{2, 4}, {4, 2}};
  std::vector<double> row;
  for (int repeat = 0; repeat < 500; ++repeat) {
    ASSERT_FALSE(sample({0, 2, 0, 4, 0}, 2, row).error);
    ASSERT_NE(std::find(allowed.begin(), allowed.end(), row), allowed.end()) << row[0];
  }
}

TEST_F(DrawLoopTest, DrawingAllElementsOrdersThem) {
  std::vector<double> weights(300);
  std::iota(weights.begin(), weights.end(), 1.0);
  std::vector<double> row;
  ASSERT_FALSE(sample(weights, 300, row).error);
  std::sort(row.begin(), row.end());
  EXPECT_EQ(row, weights);
}

struct FillRecorder : zel::host::CallObserver {
  std::vector<std::uint32_t> counts;
  void onFill(std::uint64_t /*streamId*/, std::uint32_t count) override { counts.push_back(count); }
};

struct FillCase {
  std::uint32_t k;
  std::vector<std::uint32_t> fills;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << "k " << c.k; }

class FillTest : public DrawLoopTest, public ::testing::WithParamInterface<FillCase> {};

// Exactly k variates, in batches of 100 and then the rest.
TEST_P(FillTest, AsksForBatchesOfAtMostOneHundred) {
  const FillCase& c = GetParam();
  const std::vector<double> weights(std::max<std::uint32_t>(c.k, 2), 1.0);
  FillRecorder recorder;
  zel::host::setObserver(&recorder);
  std::vector<double> row;
  const auto outcome = sample(weights, c.k, row);
  zel::host::setObserver(nullptr);
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(recorder.counts, c.fills);
  EXPECT_EQ(outcome.stats.variates, c.k);
}

INSTANTIATE_TEST_SUITE_P(Batches, FillTest,
                         ::testing::Values(FillCase{1, {1}}, FillCase{100, {100}},
                                           FillCase{101, {100, 1}}, FillCase{250, {100, 100, 50}}),
                         [](const auto& p) { return "k" + std::to_string(p.param.k); });

// Prefix stability: the first j elements of a k-row are the j-row, for the same weights and the
// same seed, on plain trees and grouped ones, with j on both sides of a batch of 100 variates and
// with weights of +infinity (drawn first) and zeros (never drawn) among them. Each draw depends
// only on its own variate and on the elements drawn before it, and the stream yields the same
// sequence whatever the sizes of the requests that take it.
struct PrefixCase {
  std::uint32_t n;
  std::uint32_t k;
  std::uint32_t groupedFrom;
  std::vector<std::uint32_t> prefixes;  // the j, each < k
  std::uint32_t infinities;             // weights of +infinity among the first elements
};

class PrefixTest : public DrawLoopTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, TheFirstJOfAKRowAreTheJRow) {
  const PrefixCase& c = GetParam();
  std::mt19937_64 random(c.n);
  std::lognormal_distribution<double> skewed(0.0, 3.0);
  std::vector<double> weights(c.n);
  for (std::uint32_t i = 0; i < c.n; ++i) {
    weights[i] = i < c.infinities ? kInf : random() % 10 == 0 ? 0.0 : skewed(random);
  }
  const auto rowOf = [&](std::uint32_t k, std::uint64_t seed) {
    std::vector<double> row(k, 0.0);
    zel::host::reseedDefaultStream(seed);
    const auto outcome = zel::host::runAsCall([&] {
      WeightTree tree = lotpick::buildWeightTreeGroupedFrom(weights.data(), c.n, k, c.groupedFrom);
      lotpick::UniformSource source{};
      lotpick::drawSample(tree, k, row.data(), source);
    });
    EXPECT_FALSE(outcome.error);
    return row;
  };
  for (const std::uint64_t seed : {1u, 2u}) {
    const std::vector<double> whole = rowOf(c.k, seed);
    for (const std::uint32_t j : c.prefixes) {
      ASSERT_EQ(rowOf(j, seed), std::vector<double>(whole.begin(), whole.begin() + j))
          << "j = " << j << ", seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    PlainAndGrouped, PrefixTest,
    ::testing::Values(PrefixCase{5, 4, 17, {1, 2, 3}, 0},
                      PrefixCase{1000, 350, 17, {1, 99, 100, 101, 250}, 3},
                      PrefixCase{1500, 1300, 11, {1, 3, 99, 100, 101, 1299}, 2},
                      PrefixCase{70000, 420, 17, {1, 2, 3, 4, 100, 201, 419}, 0}),
    [](const auto& p) {
      return "n" + std::to_string(p.param.n) + "From" + std::to_string(p.param.groupedFrom) +
             (p.param.infinities > 0 ? "WithInfinities" : "");
    });

// Random weight vectors mixing zeros, subnormals, tiny and huge values, with random variates in
// (0, 1] (1 included now and then), drawn one element at a time. After every draw:
// - the tree is, bit for bit, the tree that a fresh build gives for the remaining weights;
// - the element drawn had positive weight and was not drawn before;
// - the descent wrote at most L path slots (the slots past L, here a sentinel, stay untouched).
// A draw may only fail when the root's target u * total itself is 0.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;  // a path slot that no descent wrote

struct EveryDrawCase {
  std::uint32_t n;
  std::uint32_t groupedFrom;  // the depth from which the build groups the tree
  std::size_t offset;         // doubles past a line where the tree's blocks start
};

std::vector<double> mixedWeights(std::mt19937_64& random, std::uint32_t n) {
  std::uniform_real_distribution<double> exponent(-320.0, 300.0);
  std::vector<double> weights(n);
  for (double& w : weights) {
    const std::uint64_t kind = random() % 5;
    w = kind == 0   ? 0.0
        : kind == 1 ? s * static_cast<double>(1 + random() % 64)
                    : std::pow(10.0, exponent(random));
  }
  weights[random() % n] = 1.0;
  return weights;
}

std::uint32_t positivesOf(const std::vector<double>& weights) {
  return static_cast<std::uint32_t>(
      std::count_if(weights.begin(), weights.end(), [](double w) { return w > 0; }));
}

// Zero-filled doubles for a block placed at a chosen offset (up to 7 doubles) past a line.
struct LineAlignedBlock {
  explicit LineAlignedBlock(std::size_t doubles) : storage(doubles + 16, 0.0) {}
  double* at(std::size_t offset) {
    const auto address = std::bit_cast<std::uintptr_t>(storage.data());
    return storage.data() + (64 - address % 64) % 64 / sizeof(double) + offset;
  }
  std::vector<double> storage;
};

// Draws k elements one at a time from the tree of `weights`, built from depth `groupedFrom` on in
// blocks that start `offset` doubles past a line, and checks every draw as described above.
// Returns where band B starts in its block, in doubles (-1 for a plain tree).
std::ptrdiff_t checkEveryDraw(const std::vector<double>& weights, std::uint32_t k,
                              const std::vector<double>& variates, const EveryDrawCase& c) {
  const std::uint32_t n = c.n;
  const std::uint32_t positives = positivesOf(weights);
  std::ptrdiff_t bandBStart = -1;
  zel::host::setDefaultStream(zel::host::makeReplayStream(variates));
  LineAlignedBlock first(2 * std::size_t{n});
  LineAlignedBlock second(2 * std::size_t{n});
  std::vector<std::uint32_t> path(33, kSentinel);
  const auto outcome = zel::host::runAsCall([&] {
    WeightTree tree =
        lotpick::buildWeightTreeIn({first.at(c.offset), second.at(c.offset), path.data()},
                                   weights.data(), n, k, c.groupedFrom);
    bandBStart = lotpick::isGrouped(tree)
                     ? lotpick::groupedStorage(tree).bandB.base - first.at(c.offset)
                     : -1;
    std::vector<double> remaining = weights;
    lotpick::UniformSource source{};
    for (std::uint32_t d = 0; d < k; ++d) {
      const bool rootTargetIsZero = variates[d] * lotpick::nodeTotal(tree, 0) == 0.0;
      double element = 0;
      try {
        lotpick::drawSample(tree, 1, &element, source);
      } catch (...) {
        ASSERT_TRUE(rootTargetIsZero) << "draw " << d;
        throw;
      }
      ASSERT_GE(element, 1);
      ASSERT_LE(element, n);
      double& weight = remaining[static_cast<std::size_t>(element) - 1];
      ASSERT_GT(weight, 0) << "drew " << element << " again or at 0";
      weight = 0.0;
      ASSERT_TRUE(std::all_of(path.begin() + tree.depth, path.end(),
                              [](std::uint32_t slot) { return slot == kSentinel; }));
      if (d + 1 < positives) {  // a fresh build needs a positive weight left
        const WeightTree fresh =
            lotpick::buildWeightTreeGroupedFrom(remaining.data(), n, 1, c.groupedFrom);
        for (std::uint32_t j = 0; j + 1 < 2 * n; ++j) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(lotpick::nodeTotal(tree, j)),
                    std::bit_cast<std::uint64_t>(lotpick::nodeTotal(fresh, j)))
              << "draw " << d << " node " << j;
        }
      }
    }
  });
  if (outcome.error) {
    EXPECT_TRUE(raisedAlgorithmFailed(outcome.error));
  }
  return bandBStart;
}

std::vector<double> variatesInUnitInterval(std::mt19937_64& random, std::uint32_t k) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> variates(k);
  for (double& u : variates) {
    u = random() % 16 == 0 ? 1.0 : 1.0 - unit(random);  // in (0, 1]
  }
  return variates;
}

TEST_F(DrawLoopTest, EveryDrawLeavesTheTreeOfTheRemainingWeights) {
  std::mt19937_64 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(random() % 200);
    const std::vector<double> weights = mixedWeights(random, n);
    const std::uint32_t k = 1 + static_cast<std::uint32_t>(random() % positivesOf(weights));
    const std::vector<double> variates = variatesInUnitInterval(random, k);
    SCOPED_TRACE("trial " + std::to_string(trial));
    checkEveryDraw(weights, k, variates, {n, lotpick::kGroupedMinDepth, 0});
    if (HasFatalFailure()) {
      return;
    }
  }
}

// The same on grouped trees, built from a smaller depth on, at the sizes where the layout changes:
// the shallowest grouped tree (an empty top, B = 0) and the next (B = 1, 2); n just above t/2,
// where the partial deepest level has one or a few records and band B fills its block to the
// last slots; n = t; and every element drawn, so that each removal path is refreshed. The blocks
// start at a line, at 8 bytes past one, and 32 bytes past one: there the groups of band B in a
// tree of n just above t/2 cannot start 16 bytes into a line and straddle lines.
class GroupedEveryDrawTest : public DrawLoopTest,
                             public ::testing::WithParamInterface<EveryDrawCase> {};

TEST_P(GroupedEveryDrawTest, EveryDrawLeavesTheTreeOfTheRemainingWeights) {
  const EveryDrawCase& c = GetParam();
  std::mt19937_64 random(c.n);
  const std::vector<double> weights = mixedWeights(random, c.n);
  const std::uint32_t k = positivesOf(weights);
  const std::ptrdiff_t bandBStart =
      checkEveryDraw(weights, k, variatesInUnitInterval(random, k), c);
  ASSERT_GE(bandBStart, 0) << "the tree is not grouped";
  // Slot 1 of a group on a line is 2 doubles into it: from the block's start at `offset` doubles
  // past a line, that is `skip` doubles on, where the block has room for them.
  const std::uint32_t t = std::bit_ceil(c.n);
  const std::size_t skip = (2 + 8 - c.offset % 8) % 8;
  const bool blockIsFull = 2 * std::size_t{c.n} - t + 1 < skip;
  EXPECT_EQ(bandBStart, blockIsFull ? 0 : static_cast<std::ptrdiff_t>(skip))
      << "band B's groups start 16 bytes into a line exactly where its block has room";
}

std::vector<EveryDrawCase> groupedEveryDrawCases() {
  std::vector<EveryDrawCase> cases;
  for (const std::uint32_t n : {1025u, 1026u, 1027u, 1029u, 1500u, 2048u}) {
    cases.push_back({n, 11, 0});
  }
  for (const std::uint32_t n : {2049u, 2051u, 3001u, 4096u}) {
    cases.push_back({n, 12, 0});
  }
  cases.push_back({4097, 13, 0});
  cases.push_back({4099, 12, 0});
  for (const std::size_t offset : {1u, 4u}) {
    for (const std::uint32_t n : {1025u, 1026u, 2049u}) {
      cases.push_back({n, n < 2048 ? 11u : 12u, offset});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AroundEveryLayoutChange, GroupedEveryDrawTest,
                         ::testing::ValuesIn(groupedEveryDrawCases()), [](const auto& p) {
                           return "n" + std::to_string(p.param.n) + "From" +
                                  std::to_string(p.param.groupedFrom) + "Offset" +
                                  std::to_string(p.param.offset);
                         });

}  // namespace
