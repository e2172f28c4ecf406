// Whether the draws follow successive sampling: for w = (1, 2, 3, 4, 5) and k = 2 the ordered pair
// (i, j) must come up with probability w_i / W * w_j / (W - w_i). A chi-square test at a strict
// level accepts the module's frequencies and rejects those of two plausible wrong samplers.
#include "module/random/uniform_source.h"
#include "module/sampling/draw_loop.h"
#include "module/sampling/weight_tree.h"
#include "tests/support/chi_square.h"

#include <zelhost/call.h>
#include <zelhost/streams.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

namespace {

constexpr std::array<double, 5> kWeights = {1, 2, 3, 4, 5};
constexpr std::size_t kElements = kWeights.size();
constexpr int kSamples = 200000;
constexpr double kLevel = 1e-6;  // strict, so that the fixed seed is far from a false alarm

// counts[i][j]: how often element i + 1 came first and j + 1 second.
using PairCounts = std::array<std::array<double, kElements>, kElements>;

// The chi-square p-value of the counts against successive sampling. A pair that successive
// sampling never gives, (i, i), makes the p-value 0 as soon as it is seen.
double pValue(const PairCounts& counts) {
  double total = 0;
  for (double w : kWeights) {
    total += w;
  }
  double statistic = 0;
  int cells = 0;
  for (std::size_t i = 0; i < kElements; ++i) {
    for (std::size_t j = 0; j < kElements; ++j) {
      if (i == j) {
        if (counts[i][j] > 0) {
          return 0;
        }
        continue;
      }
      const double expected = kSamples * kWeights[i] / total * kWeights[j] / (total - kWeights[i]);
      statistic += (counts[i][j] - expected) * (counts[i][j] - expected) / expected;
      ++cells;
    }
  }
  return test_statistics::chiSquareUpperTail(statistic, cells - 1);
}

// The module's own pairs, 1000 samples per host call, from a seeded default stream.
PairCounts moduleCounts() {
  zel::host::setDefaultStream(zel::host::makeMersenneStream(20240611));
  PairCounts counts{};
  for (int chunk = 0; chunk < kSamples / 1000; ++chunk) {
    const auto outcome = zel::host::runAsCall([&] {
      lotpick::UniformSource source{};
      for (int sample = 0; sample < 1000; ++sample) {
        lotpick::WeightTree tree = lotpick::buildWeightTree(kWeights.data(), kElements, 2);
        double row[2] = {0, 0};
        lotpick::drawSample(tree, 2, row, source);
        counts[static_cast<std::size_t>(row[0]) - 1][static_cast<std::size_t>(row[1]) - 1] += 1;
      }
    });
    EXPECT_FALSE(outcome.error);
  }
  zel::host::reseedDefaultStream(0);  // the start-up stream
  return counts;
}

// A wrong sampler's pairs: the first element by weight, the second by `second(first)`.
template <class Second>
PairCounts wrongCounts(Second second) {
  std::mt19937_64 random(99);
  std::discrete_distribution<std::size_t> byWeight(kWeights.begin(), kWeights.end());
  PairCounts counts{};
  for (int sample = 0; sample < kSamples; ++sample) {
    const std::size_t first = byWeight(random);
    counts[first][second(first, random, byWeight)] += 1;
  }
  return counts;
}

TEST(DrawStatistics, PairsFollowSuccessiveSampling) { EXPECT_GT(pValue(moduleCounts()), kLevel); }

TEST(DrawStatistics, CheckRejectsWrongSamplers) {
  const auto uniformSecond = [](std::size_t first, std::mt19937_64& random, auto&) {
    const std::size_t other = std::uniform_int_distribution<std::size_t>(0, kElements - 2)(random);
    return other < first ? other : other + 1;
  };
  const auto withReplacement = [](std::size_t, std::mt19937_64& random, auto& byWeight) {
    return byWeight(random);
  };
  EXPECT_LT(pValue(wrongCounts(uniformSecond)), kLevel);
  EXPECT_LT(pValue(wrongCounts(withReplacement)), kLevel);
}

}  // namespace
