// The module's build and draw loop against the plain reference (two arrays: every internal node's
// pivot, every node's total): row for row, error for error, the variates taken and, bit for bit,
// every total and pivot that the draws leave, read through the tree's record layout. The trees are
// plain ones up to 2^16 elements (the largest plain tree), grouped ones above it up to 10^6 + 3,
// and small trees grouped from a smaller depth, which reach every shape of the bands cheaply.
#include "module/random/uniform_source.h"
#include "module/sampling/draw_loop.h"
#include "module/sampling/weight_tree.h"
#include "module/sampling/weight_tree_testing.h"
#include "tests/module/draw_support.h"
#include "tests/module/reference_sampler.h"

#include "module/errors/msg_id_error.h"

#include <fl/except.h>
#include <tarvo/lotpick/messages.h>
#include <zelhost/call.h>
#include <zelhost/streams.h>
#include <zelhost/switches.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using draw_support::raisedAlgorithmFailed;
using lotpick::WeightTree;

enum class Weights {
  kUniform,
  kLogNormal,
  kManyZeros,
  kSubnormals,
  kInfinities,
  kOneNaN,
  kOverflowing
};
enum class K { kTenth, kPositives };
enum class Variates { kSeeded, kReplayed };

const char* nameOf(Weights w) {
  switch (w) {
    case Weights::kUniform:
      return "Uniform";
    case Weights::kLogNormal:
      return "LogNormal";
    case Weights::kManyZeros:
      return "ManyZeros";
    case Weights::kSubnormals:
      return "Subnormals";
    case Weights::kInfinities:
      return "Infinities";
    case Weights::kOneNaN:
      return "OneNaN";
    case Weights::kOverflowing:
      return "Overflowing";
  }
  return "?";
}

// n weights of one kind, from a generator seeded with n.
std::vector<double> makeWeights(Weights kind, std::uint32_t n) {
  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> w(n);
  for (double& x : w) {
    const double u = 1.0 - unit(random);  // in (0, 1]
    switch (kind) {
      case Weights::kUniform:
      case Weights::kOneNaN:  // the NaN replaces one of them below
        x = u;
        break;
      case Weights::kLogNormal:
        x = std::exp(3.0 * normal(random));
        break;
      case Weights::kManyZeros:
        x = random() % 5 == 0 ? u : 0.0;
        break;  // a fifth positive
      // A quarter subnormal (1 .. 2^20 times 2^-1074), the rest normal and tiny or ordinary.
      case Weights::kSubnormals:
        x = random() % 4 == 0 ? std::numeric_limits<double>::denorm_min() *
                                    static_cast<double>(1 + random() % (1u << 20))
            : random() % 2 == 0 ? 0x1p-1000 * u
                                : u;
        break;
      case Weights::kInfinities:
        x = random() % 1000 == 0 ? std::numeric_limits<double>::infinity() : u;
        break;
      // Finite weights that sum to about 4 times the largest double, and a few of +infinity:
      // those are drawn first, and the next draw meets the overflowed total.
      case Weights::kOverflowing:
        x = random() % 1000 == 0
                ? std::numeric_limits<double>::infinity()
                : u * (8 / static_cast<double>(n)) * std::numeric_limits<double>::max();
        break;
    }
  }
  if (kind == Weights::kOneNaN) {
    w[random() % n] = std::numeric_limits<double>::quiet_NaN();
  }
  return w;
}

// Variates in (0, 1) with 1 at the first draw and every 37th, and one 0 half-way through: a 0
// takes element 1 (or fails on it once drawn), so one is all that a long call survives.
std::vector<double> replayedVariates(std::uint32_t k) {
  std::vector<double> u = draw_support::standardVariates(99, k);
  for (std::uint32_t d = 0; d < k; d += 37) {
    u[d] = 1.0;
  }
  if (k > 1) {
    u[k / 2] = 0.0;
  }
  return u;
}

struct ReferenceCase {
  std::uint32_t n;
  Weights weights;
  K k;
  Variates variates;
  std::uint32_t groupedFrom = lotpick::kGroupedMinDepth;  // the build's first grouped depth
};

std::string caseName(const ReferenceCase& c) {
  const std::string grouping = c.groupedFrom == lotpick::kGroupedMinDepth
                                   ? ""
                                   : "_GroupedFrom" + std::to_string(c.groupedFrom);
  return "n" + std::to_string(c.n) + grouping + "_" + nameOf(c.weights) +
         (c.k == K::kTenth ? "_KTenth" : "_KPositives") +
         (c.variates == Variates::kSeeded ? "_Seeded" : "_Replayed");
}

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << caseName(c); }

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));  // a NaN's payload depends on the operand order
}

struct ModuleDraws {
  std::vector<double> row;
  bool failed = false;
  std::uint64_t variates = 0;
  std::vector<double> pivots;     // internal nodes 0 .. n - 2
  std::vector<double> subtotals;  // every node 0 .. 2n - 2
};

// The module's build and k draws in one call, from the default stream as it is set up.
ModuleDraws moduleDraws(const std::vector<double>& weights, std::uint32_t k,
                        std::uint32_t groupedFrom) {
  ModuleDraws result;
  result.row.assign(k, 0.0);
  const auto n = static_cast<std::uint32_t>(weights.size());
  const auto outcome = zel::host::runAsCall([&] {
    WeightTree tree = lotpick::buildWeightTreeGroupedFrom(weights.data(), n, k, groupedFrom);
    const auto keepTree = [&] {
      for (std::uint32_t j = 0; j + 1 < 2 * n; ++j) {
        result.subtotals.push_back(lotpick::nodeTotal(tree, j));
        if (j + 1 < n) {
          result.pivots.push_back(lotpick::recordOf(tree, j)[0]);
        }
      }
    };
    lotpick::UniformSource source{};
    try {
      lotpick::drawSample(tree, k, result.row.data(), source);
    } catch (...) {
      keepTree();
      throw;
    }
    keepTree();
  });
  result.variates = outcome.stats.variates;
  if (outcome.error) {
    EXPECT_TRUE(raisedAlgorithmFailed(outcome.error)) << "an error other than the draw's";
    result.failed = true;
  }
  return result;
}

class DrawReferenceTest : public ::testing::TestWithParam<ReferenceCase> {
 protected:
  void SetUp() override { zel::host::switches().errorChannel = zel::host::ChannelMode::Returns; }
  void TearDown() override {
    zel::host::reseedDefaultStream(0);
    zel::host::resetSwitches();
  }
};

TEST_P(DrawReferenceTest, MatchesTheReference) {
  const ReferenceCase& c = GetParam();
  const std::vector<double> weights = makeWeights(c.weights, c.n);
  const auto positives = static_cast<std::uint32_t>(
      std::count_if(weights.begin(), weights.end(), [](double w) { return w > 0; }));
  const std::uint32_t k = c.k == K::kTenth ? c.n / 10 : positives;
  ASSERT_LE(k, positives);

  std::vector<double> variates;
  if (c.variates == Variates::kSeeded) {
    variates = draw_support::standardVariates(c.n, k);
    zel::host::reseedDefaultStream(c.n);
  } else {
    variates = replayedVariates(k);
    zel::host::setDefaultStream(zel::host::makeReplayStream(variates));
  }
  const reference::Draws expected = reference::draw(weights, k, variates);
  const ModuleDraws actual = moduleDraws(weights, k, c.groupedFrom);

  EXPECT_EQ(actual.failed, expected.failed);
  EXPECT_EQ(actual.variates, expected.variates);
  ASSERT_EQ(actual.row.size(), expected.row.size());
  const auto mismatch = std::mismatch(actual.row.begin(), actual.row.end(), expected.row.begin());
  EXPECT_EQ(mismatch.first, actual.row.end())
      << "first differing draw " << (mismatch.first - actual.row.begin());
  ASSERT_EQ(actual.subtotals.size(), 2 * std::size_t{c.n} - 1);
  for (std::uint32_t j = 0; j + 1 < 2 * c.n; ++j) {
    ASSERT_TRUE(sameBits(actual.subtotals[j], expected.tree.subtotal[j])) << "total of node " << j;
    if (j + 1 < c.n) {
      ASSERT_TRUE(sameBits(actual.pivots[j], expected.tree.pivot[j])) << "pivot of node " << j;
    }
  }
}

// Whether the largest size draws all its positive weights for every weight kind. Without
// optimisation and with the sanitizers such a call takes about ten seconds, so a debug build keeps
// two kinds of those: ordinary weights, and subnormals with their floors and ceilings.
bool drawsAllAtTheLargestSize(Weights w) {
#ifdef NDEBUG
  (void)w;
  return true;
#else
  return w == Weights::kUniform || w == Weights::kSubnormals;
#endif
}

// Up to 2^16 elements the tree is plain; from 2^16 + 1 on it is grouped, with the look-ahead.
// The sizes around 2^14 stay from when the tree took two arrays and its selects stopped there.
std::vector<ReferenceCase> referenceCases() {
  const std::uint32_t sizes[] = {(1u << 14) - 1, 1u << 14,       (1u << 14) + 1, 30'007,
                                 1u << 16,       (1u << 16) + 1, (1u << 17) + 3, 1'000'003};
  std::vector<ReferenceCase> cases;
  for (const std::uint32_t n : sizes) {
    for (const Weights w :
         {Weights::kUniform, Weights::kLogNormal, Weights::kManyZeros, Weights::kSubnormals,
          Weights::kInfinities, Weights::kOneNaN, Weights::kOverflowing}) {
      for (const K k : {K::kTenth, K::kPositives}) {
        if (n == sizes[7] && k == K::kPositives && !drawsAllAtTheLargestSize(w)) {
          continue;
        }
        for (const Variates v : {Variates::kSeeded, Variates::kReplayed}) {
          cases.push_back({n, w, k, v});
        }
      }
    }
  }
  return cases;
}

// Small trees built grouped from a smaller depth on: the shallowest grouped trees (an empty top
// and a top of one or two levels), n just above t/2 and n = t, where the deep level and the
// bands change size.
std::vector<ReferenceCase> smallGroupedCases() {
  const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{1025, 11}, {2048, 11}, {2049, 12},
                                                            {3001, 12}, {4097, 12}, {8192, 12}};
  std::vector<ReferenceCase> cases;
  for (const auto& [n, groupedFrom] : shapes) {
    for (const Weights w :
         {Weights::kUniform, Weights::kLogNormal, Weights::kManyZeros, Weights::kSubnormals,
          Weights::kInfinities, Weights::kOneNaN, Weights::kOverflowing}) {
      for (const K k : {K::kTenth, K::kPositives}) {
        for (const Variates v : {Variates::kSeeded, Variates::kReplayed}) {
          cases.push_back({n, w, k, v, groupedFrom});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SmallGroupedTrees, DrawReferenceTest,
                         ::testing::ValuesIn(smallGroupedCases()),
                         [](const auto& p) { return caseName(p.param); });

INSTANTIATE_TEST_SUITE_P(AroundAndAboveTheCaches, DrawReferenceTest,
                         ::testing::ValuesIn(referenceCases()),
                         [](const auto& p) { return caseName(p.param); });

}  // namespace
