// What a call leaves in output slot 0, through the loaded plug-in: the trivial answers, the
// row for either orientation of w, the partial row of a failed draw, and the refused huge w.
#include "tests/support/plugin_call.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

using namespace plugin_test;
using zel::host::ArrayPtr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(PluginTest, EmptyWeightsGiveTheEmptyRowForKZeroOnly) {
  for (const std::vector<std::size_t>& dims : {std::vector<std::size_t>{1, 0}, {0, 1}}) {
    const ArrayPtr w = zel::host::makeNumeric(vxDOUBLE_CLASS, dims);
    const ArrayPtr zero = zel::host::makeDoubleScalar(0.0);
    const ArrayPtr one = zel::host::makeDoubleScalar(1.0);
    const zel::host::CallOutcome empty = callPlugin(1, {w.get(), zero.get()});
    ASSERT_EQ(errorKind(empty.error), "none");
    EXPECT_EQ(zel::host::dimsOf(empty.output.get()), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(errorKind(callPlugin(1, {w.get(), one.get()}).error), "KTooLarge");
  }
}

// The trivial answers read no weight and take no variate, in either form.
class TrivialAnswerTest : public PluginTest, public ::testing::WithParamInterface<double> {};

TEST_P(TrivialAnswerTest, SingleWeightGivesRowOneWithoutAVariate) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(1));
  const ArrayPtr stream = zel::host::makeStreamObject(id);
  const ArrayPtr w = zel::host::makeDoubleScalar(GetParam());
  const ArrayPtr k = zel::host::makeDoubleScalar(1.0);
  for (const zel::host::CallOutcome& outcome :
       {callPlugin(1, {w.get(), k.get()}), callPlugin(1, {stream.get(), w.get(), k.get()})}) {
    ASSERT_EQ(errorKind(outcome.error), "none");
    EXPECT_EQ(rowOf(outcome), std::vector<double>{1.0});
    EXPECT_EQ(outcome.stats.fills, 0u);
    EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
  }
  zel::host::removeStream(id);
}

TEST_P(TrivialAnswerTest, KZeroGivesTheEmptyRowWithoutReadingWeights) {
  const double weights[] = {GetParam(), GetParam(), 1.0};
  const ArrayPtr w = zel::host::makeDoubleRow(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(0.0);
  const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
  ASSERT_EQ(errorKind(outcome.error), "none");
  EXPECT_EQ(zel::host::dimsOf(outcome.output.get()), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(outcome.stats.fills, 0u);
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
}

// Names a weight for the test's name: Minus1, Zero, MinusZero, NaN, Inf, Plus5.
std::string weightName(const ::testing::TestParamInfo<double>& info) {
  const double w = info.param;
  if (std::isnan(w)) {
    return "NaN";
  }
  if (std::isinf(w)) {
    return "Inf";
  }
  if (w == 0) {
    return std::signbit(w) ? "MinusZero" : "Zero";
  }
  return (w < 0 ? "Minus" : "Plus") + std::to_string(static_cast<int>(std::fabs(w)));
}

INSTANTIATE_TEST_SUITE_P(Weights, TrivialAnswerTest,
                         ::testing::Values(-1.0, 0.0, -0.0, kNaN, kInf, 5.0), weightName);

TEST_F(PluginTest, RowAndColumnWeightsGiveTheSameRow) {
  const double weights[] = {0.5, 3.0, 0.0, 2.0, 1.0, 7.0, 0.25};
  const ArrayPtr row = zel::host::makeDoubleRow(weights);
  const ArrayPtr column = zel::host::makeDoubleColumn(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(4.0);

  zel::host::reseedDefaultStream(11);
  const zel::host::CallOutcome fromRow = callPlugin(1, {row.get(), k.get()});
  zel::host::reseedDefaultStream(11);
  const zel::host::CallOutcome fromColumn = callPlugin(1, {column.get(), k.get()});
  ASSERT_EQ(errorKind(fromRow.error), "none");
  ASSERT_EQ(errorKind(fromColumn.error), "none");
  EXPECT_EQ(zel::host::dimsOf(fromColumn.output.get()), (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(rowOf(fromRow), rowOf(fromColumn));
}

// The stream form takes exactly k variates from the given stream, in fills of at most 100, and
// draws what the default stream in the same state would give.
TEST_F(PluginTest, StreamFormDrawsFromTheGivenStream) {
  std::vector<double> weights(300);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = 1.0 + static_cast<double>(i % 7);
  }
  const ArrayPtr w = zel::host::makeDoubleRow(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(250.0);

  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(99));
  const ArrayPtr stream = zel::host::makeStreamObject(id);
  const zel::host::CallOutcome given = callPlugin(1, {stream.get(), w.get(), k.get()});
  zel::host::removeStream(id);
  zel::host::reseedDefaultStream(99);
  const zel::host::CallOutcome byDefault = callPlugin(1, {w.get(), k.get()});

  ASSERT_EQ(errorKind(given.error), "none");
  EXPECT_EQ(given.stats.findCalls, 1u);
  EXPECT_EQ(given.stats.fills, 3u);
  EXPECT_EQ(given.stats.variates, 250u);
  EXPECT_EQ(byDefault.stats.findCalls, 0u);
  EXPECT_EQ(rowOf(given), rowOf(byDefault));
}

// w = (2, 0, 3) with the variates (0, 0): the first draw takes element 1, the second finds only
// weight 0 on its way and fails. The row written so far stays in slot 0.
TEST_F(PluginTest, FailedDrawLeavesThePartlyWrittenRowInSlotZero) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeReplayStream({0.0, 0.0}));
  const ArrayPtr stream = zel::host::makeStreamObject(id);
  const double weights[] = {2.0, 0.0, 3.0};
  const ArrayPtr w = zel::host::makeDoubleRow(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(2.0);
  const zel::host::CallOutcome outcome = callPlugin(1, {stream.get(), w.get(), k.get()});
  zel::host::removeStream(id);
  EXPECT_EQ(errorKind(outcome.error), "BinaryTreeAlgorithmFailed");
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(rowOf(outcome), (std::vector<double>{1.0, 0.0}));
}

// Three weights of 10^308 sum to +infinity, so every target is +infinity: it turned left into the
// overflowed pair of elements 1 and 2 and right past element 1's finite weight, taking element 2
// whatever the seed. The draw is refused instead.
TEST_F(PluginTest, OverflowedTotalFailsEveryDraw) {
  const double weights[] = {1e308, 1e308, 1e308};
  const ArrayPtr w = zel::host::makeDoubleRow(weights);
  const ArrayPtr k = zel::host::makeDoubleScalar(1.0);
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    zel::host::reseedDefaultStream(seed);
    const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
    EXPECT_EQ(errorKind(outcome.error), "BinaryTreeAlgorithmFailed") << "seed " << seed;
    EXPECT_EQ(outcome.stats.variates, 1u);
  }
}

// Weights of +infinity are drawn first, lowest number first, whatever the variates, even where a
// finite pair beside them overflows: with w = (1e308, 1e308, +inf) the left subtree's total is
// +infinity too, and a target of +infinity once turned into it. After the infinity, the
// overflowed pair's total of +infinity fails the next draw. A grouped tree (2^17 + 3 elements)
// with infinities on both sides of overflowed sums takes them in the same order.
TEST_F(PluginTest, InfinitiesAreDrawnFirstBesideOverflowedSums) {
  const double small[] = {1e308, 1e308, kInf};
  const ArrayPtr w = zel::host::makeDoubleRow(small);
  const ArrayPtr one = zel::host::makeDoubleScalar(1.0);
  const ArrayPtr three = zel::host::makeDoubleScalar(3.0);
  for (const std::vector<double>& variates :
       {std::vector<double>{0.5}, {0.0}, {1.0}, {0x1p-1074}}) {
    zel::host::setDefaultStream(zel::host::makeReplayStream(variates));
    const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), one.get()});
    ASSERT_EQ(errorKind(outcome.error), "none") << variates[0];
    EXPECT_EQ(rowOf(outcome), std::vector<double>{3.0}) << variates[0];
  }
  zel::host::reseedDefaultStream(5);
  const zel::host::CallOutcome all = callPlugin(1, {w.get(), three.get()});
  EXPECT_EQ(errorKind(all.error), "BinaryTreeAlgorithmFailed");
  EXPECT_EQ(rowOf(all), (std::vector<double>{3.0, 0.0, 0.0}));

  std::vector<double> big((1u << 17) + 3, 1e304);
  const std::vector<std::size_t> infinities{70'000, 5, 131'074, 65'536, 1'000};
  for (const std::size_t at : infinities) {
    big[at] = kInf;
  }
  const ArrayPtr wBig = zel::host::makeDoubleRow(big);
  const ArrayPtr k = zel::host::makeDoubleScalar(6.0);
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    zel::host::reseedDefaultStream(seed);
    const zel::host::CallOutcome outcome = callPlugin(1, {wBig.get(), k.get()});
    EXPECT_EQ(errorKind(outcome.error), "BinaryTreeAlgorithmFailed") << "seed " << seed;
    EXPECT_EQ(rowOf(outcome), (std::vector<double>{6, 1'001, 65'537, 70'001, 131'075, 0}))
        << "seed " << seed;
  }
}

// A w of more than 2^31 elements does not fit the tree's 32-bit counts: it is refused before
// anything is allocated or read (these arrays have no data at all). 2^32 + 1 would look like a
// single weight if its count were cut to 32 bits.
struct HugeCase {
  const char* name;
  std::vector<std::size_t> dims;
  double k;
  const char* expected;
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugeWeightsTest : public PluginTest, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(HugeWeightsTest, RefusedBeforeAnyAllocation) {
  const ArrayPtr w = zel::host::makeUnbackedDouble(GetParam().dims);
  const ArrayPtr k = zel::host::makeDoubleScalar(GetParam().k);
  const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
  EXPECT_EQ(errorKind(outcome.error), GetParam().expected);
  EXPECT_EQ(outcome.stats.scratchBlocks, 0u);
  EXPECT_EQ(outcome.stats.variates, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HugeWeightsTest,
    ::testing::Values(HugeCase{"TwoToThe31Accepted", {1, 0x80000000u}, 0.0, "none"},
                      HugeCase{"OneMoreRow", {1, 0x80000001u}, 1.0, "InputWType"},
                      HugeCase{"OneMoreColumn", {0x80000001u, 1}, 0.0, "InputWType"},
                      HugeCase{"WrapsToOne", {1, 0x100000001u}, 1.0, "InputWType"},
                      HugeCase{"BeforeABadK", {1, 0x100000000u}, 2.5, "InputWType"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
