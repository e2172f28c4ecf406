// The module's draws against the exact probabilities of successive sampling, through the loaded
// plug-in and a seeded stream: chi-square tests of the first draw and of the ordered first pair,
// and the inclusion frequency of every element against its exact value (by enumeration). Each
// check is run on a deliberately wrong sampler too, simulated here, to show that it can fail. The
// keys method's rows face the same checks, on edge weights too.
#include "tests/support/chi_square.h"
#include "tests/support/plugin_call.h"

#include <gtest/gtest.h>
#include <lotpick/keys.h>
#include <zelhost/arrays.h>
#include <zelhost/call.h>
#include <zelhost/streams.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lotpick::reliability {
namespace {

using plugin_test::pluginEntry;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Enough calls for expected counts of at least 5 in every pooled category, few enough that the
// sanitizer build and memcheck run every case in the ordinary test run.
constexpr int kCalls = 20000;
// A correct sampler passes above this p-value; a wrong one must fall below the second. With fixed
// seeds the outcome is the same on every run.
constexpr double kPassAbove = 1e-4;
constexpr double kWrongBelow = 1e-6;
// Inclusion frequencies must lie within this many standard errors of the exact value.
constexpr double kInclusionSigmas = 4.5;

using Sample = std::vector<int>;  // 0-based element indices in the order drawn

// Which remaining element of weight +infinity is drawn next: the tree takes the lowest-numbered,
// the keys method each with the same probability.
enum class Infinities { LowestFirst, Uniform };

// The probabilities of the next draw given what is drawn: a remaining element of weight +infinity
// takes it for sure (as `order` says which); otherwise each remaining element by its weight.
std::vector<double> nextDrawProbabilities(const std::vector<double>& w,
                                          const std::vector<bool>& drawn,
                                          Infinities order = Infinities::LowestFirst) {
  std::vector<double> p(w.size(), 0.0);
  double infinities = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!drawn[i] && w[i] == kInf) {
      p[i] = 1.0;
      if (order == Infinities::LowestFirst) {
        return p;
      }
      ++infinities;
    }
  }
  if (infinities > 0) {
    for (double& share : p) {
      share /= infinities;
    }
    return p;
  }
  double total = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    total += drawn[i] ? 0.0 : w[i];
  }
  for (std::size_t i = 0; i < w.size(); ++i) {
    p[i] = drawn[i] ? 0.0 : w[i] / total;
  }
  return p;
}

// Exact probability of every ordered prefix of length `depth`, by enumeration.
void enumerate(const std::vector<double>& w, std::size_t depth, Infinities order,
               std::vector<bool>& drawn, Sample& prefix, double probability,
               std::map<Sample, double>& out) {
  if (prefix.size() == depth) {
    out[prefix] += probability;
    return;
  }
  const std::vector<double> p = nextDrawProbabilities(w, drawn, order);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (p[i] == 0) {
      continue;
    }
    drawn[i] = true;
    prefix.push_back(static_cast<int>(i));
    enumerate(w, depth, order, drawn, prefix, probability * p[i], out);
    prefix.pop_back();
    drawn[i] = false;
  }
}

std::map<Sample, double> exactPrefixes(const std::vector<double>& w, std::size_t depth,
                                       Infinities order = Infinities::LowestFirst) {
  std::map<Sample, double> out;
  std::vector<bool> drawn(w.size(), false);
  Sample prefix;
  enumerate(w, depth, order, drawn, prefix, 1.0, out);
  return out;
}

// Chi-square test of observed prefixes against the exact ones. Categories expected fewer than 5
// times are pooled; a prefix that cannot occur at all fails outright (p = 0).
double prefixPValue(const std::vector<Sample>& samples, std::size_t depth,
                    const std::map<Sample, double>& exact) {
  std::map<Sample, int> observed;
  for (const Sample& s : samples) {
    observed[Sample(s.begin(), s.begin() + static_cast<long>(depth))]++;
  }
  for (const auto& [prefix, count] : observed) {
    if (!exact.contains(prefix)) {
      return 0.0;
    }
  }
  const auto n = static_cast<double>(samples.size());
  double statistic = 0, pooledExpected = 0, pooledObserved = 0;
  int categories = 0;
  for (const auto& [prefix, p] : exact) {
    const auto found = observed.find(prefix);
    const double o = found == observed.end() ? 0.0 : found->second;
    if (n * p < 5) {
      pooledExpected += n * p;
      pooledObserved += o;
      continue;
    }
    statistic += (o - n * p) * (o - n * p) / (n * p);
    ++categories;
  }
  if (pooledExpected > 0) {
    statistic +=
        (pooledObserved - pooledExpected) * (pooledObserved - pooledExpected) / pooledExpected;
    ++categories;
  }
  return test_statistics::chiSquareUpperTail(statistic, categories - 1);
}

// Whether every element's inclusion frequency lies within the bound of its exact probability.
bool inclusionAgrees(const std::vector<Sample>& samples, const std::vector<double>& w,
                     std::size_t k, Infinities order = Infinities::LowestFirst) {
  std::vector<double> exact(w.size(), 0.0);
  for (const auto& [sample, p] : exactPrefixes(w, k, order)) {
    for (int e : sample) {
      exact[static_cast<std::size_t>(e)] += p;
    }
  }
  std::vector<double> seen(w.size(), 0.0);
  for (const Sample& s : samples) {
    std::vector<bool> in(w.size(), false);
    for (int e : s) {
      in[static_cast<std::size_t>(e)] = true;
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
      seen[i] += in[i] ? 1.0 : 0.0;
    }
  }
  const auto n = static_cast<double>(samples.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double bound = kInclusionSigmas * std::sqrt(exact[i] * (1 - exact[i]) / n) + 1e-12;
    if (std::abs(seen[i] / n - exact[i]) > bound) {
      return false;
    }
  }
  return true;
}

// `calls` samples of size k from the plug-in, with a stream seeded by `seed`.
std::vector<Sample> moduleSamples(const std::vector<double>& w, std::size_t k, std::uint64_t seed) {
  const std::uint64_t id = zel::host::registerStream(zel::host::makeMersenneStream(seed));
  const zel::host::ArrayPtr object = zel::host::makeStreamObject(id);
  const zel::host::ArrayPtr weights = zel::host::makeDoubleRow(w);
  const zel::host::ArrayPtr size = zel::host::makeDoubleScalar(static_cast<double>(k));
  const std::vector<const vxArray*> inputs{object.get(), weights.get(), size.get()};
  std::vector<Sample> samples;
  for (int call = 0; call < kCalls; ++call) {
    const zel::host::CallOutcome outcome = zel::host::callModule(pluginEntry(), 1, inputs);
    EXPECT_FALSE(outcome.error);
    if (outcome.error) {
      break;
    }
    Sample s;
    for (double e : zel::host::doublesOf(outcome.output.get())) {
      s.push_back(static_cast<int>(e) - 1);
    }
    samples.push_back(s);
  }
  zel::host::removeStream(id);
  return samples;
}

// Wrong samplers, each a fault that a tree sampler could have.
using Draw = std::function<Sample(const std::vector<double>&, std::size_t, std::mt19937_64&)>;

int pick(const std::vector<double>& p, std::mt19937_64& rng) {
  return static_cast<int>(std::discrete_distribution<int>(p.begin(), p.end())(rng));
}

// Every draw from the full weights: a removal that never happened.
Sample withReplacement(const std::vector<double>& w, std::size_t k, std::mt19937_64& rng) {
  const std::vector<double> p = nextDrawProbabilities(w, std::vector<bool>(w.size(), false));
  Sample s;
  for (std::size_t d = 0; d < k; ++d) {
    s.push_back(pick(p, rng));
  }
  return s;
}

// The highest-numbered element of positive weight is never reached: a descent that stops one
// leaf short at the right edge.
Sample missesLastElement(const std::vector<double>& w, std::size_t k, std::mt19937_64& rng) {
  std::vector<bool> drawn(w.size(), false);
  std::size_t last = w.size();
  while (last > 0 && !(w[last - 1] > 0)) {
    --last;
  }
  drawn[last - 1] = true;
  Sample s;
  for (std::size_t d = 0; d < k; ++d) {
    const int e = pick(nextDrawProbabilities(w, drawn), rng);
    drawn[static_cast<std::size_t>(e)] = true;
    s.push_back(e);
  }
  return s;
}

std::vector<Sample> simulated(const Draw& draw, const std::vector<double>& w, std::size_t k) {
  std::mt19937_64 rng(12345);
  std::vector<Sample> samples;
  samples.reserve(kCalls);
  for (int call = 0; call < kCalls; ++call) {
    samples.push_back(draw(w, k, rng));
  }
  return samples;
}

struct StatCase {
  const char* name;
  std::vector<double> weights;
  std::size_t k;
  std::uint64_t seed;
};

// Named by its case, so that a parameter is never printed as raw bytes (padding included).
void PrintTo(const StatCase& c, std::ostream* out) { *out << c.name; }

const StatCase kCases[] = {
    {"Uniform", {1, 1, 1, 1, 1}, 2, 11},
    {"SkewedOverFiveOrders", {0.01, 1, 100, 1000, 3}, 3, 12},
    {"WithZeros", {0, 2, 0, 5, 3, 1}, 3, 13},
    {"InfinityAmongFinite", {1, 2, 3, kInf}, 3, 14},
    {"WholePermutation", {4, 1, 2, 3}, 4, 15},
};

class DrawStatistics : public ::testing::TestWithParam<StatCase> {};

TEST_P(DrawStatistics, MatchSuccessiveSamplingAndAWrongSamplerDoesNot) {
  const StatCase& c = GetParam();
  const std::vector<Sample> drawn = moduleSamples(c.weights, c.k, c.seed);
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kCalls));

  const double firstP = prefixPValue(drawn, 1, exactPrefixes(c.weights, 1));
  const double pairP = prefixPValue(drawn, 2, exactPrefixes(c.weights, 2));
  std::cout << "p-values " << c.name << ": first draw " << firstP << ", ordered pair " << pairP
            << "\n";
  RecordProperty("firstDrawP", std::to_string(firstP));
  RecordProperty("orderedPairP", std::to_string(pairP));
  EXPECT_GT(firstP, kPassAbove);
  EXPECT_GT(pairP, kPassAbove);
  EXPECT_TRUE(inclusionAgrees(drawn, c.weights, c.k));

  // The same checks refuse a sampler that misses the last element (first draw), and one that
  // draws with replacement (pairs and inclusion).
  const std::vector<Sample> missing = simulated(missesLastElement, c.weights, c.k);
  EXPECT_LT(prefixPValue(missing, 1, exactPrefixes(c.weights, 1)), kWrongBelow);
  const std::vector<Sample> replaced = simulated(withReplacement, c.weights, c.k);
  EXPECT_LT(prefixPValue(replaced, 2, exactPrefixes(c.weights, 2)), kWrongBelow);
  EXPECT_FALSE(inclusionAgrees(replaced, c.weights, c.k));
}

INSTANTIATE_TEST_SUITE_P(Weights, DrawStatistics, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The keys method's rows: call c uses the seed `seed` + c, on two threads.
std::vector<Sample> keysSamples(const std::vector<double>& w, std::size_t k, std::uint64_t seed) {
  std::vector<Sample> samples;
  samples.reserve(kCalls);
  for (int call = 0; call < kCalls; ++call) {
    const std::vector<std::int64_t> row =
        keys::sampleByKeys(w, k, seed + static_cast<std::uint64_t>(call), 2);
    samples.emplace_back(row.begin(), row.end());
  }
  return samples;
}

// The k largest keys u^(1/w), computed in doubles: they underflow to 0 for small
// weights, and the tie goes to the lower element number. With w = (1e-4, 1e-4, 1) the second
// draw goes 94/6 instead of 50/50.
Sample powerKeys(const std::vector<double>& w, std::size_t k, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::pair<double, int>> keyed;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] > 0) {
      keyed.emplace_back(-std::pow(uniform(rng), 1.0 / w[i]), static_cast<int>(i));
    }
  }
  std::sort(keyed.begin(), keyed.end());
  Sample s;
  for (std::size_t d = 0; d < k; ++d) {
    s.push_back(keyed[d].second);
  }
  return s;
}

constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();

const StatCase kKeysCases[] = {
    {"Uniform", {1, 1, 1, 1, 1}, 2, 1100000},
    {"SkewedOverFiveOrders", {0.01, 1, 100, 1000, 3}, 3, 1200000},
    {"WithZeros", {0, 2, 0, -0.0, 5, 3, 1}, 3, 1300000},
    {"InfinitiesInAnyOrder", {1, kInf, 2, kInf, 0, kInf}, 4, 1400000},
    {"WholePermutation", {4, 1, 2, 3}, 4, 1500000},
    {"TinyPairAfterALargeOne", {1e-4, 1e-4, 1}, 2, 1600000},
    {"SubnormalPair", {3 * kSubnormal, kSubnormal, 1e-300}, 3, 1700000},
    {"HugeWeights", {8e307, 4e307, 2e307, 1e307}, 3, 1800000},
};

class KeysStatistics : public ::testing::TestWithParam<StatCase> {};

TEST_P(KeysStatistics, MatchSuccessiveSamplingAndAWrongSamplerDoesNot) {
  const StatCase& c = GetParam();
  const std::vector<Sample> drawn = keysSamples(c.weights, c.k, c.seed);
  const Infinities order = Infinities::Uniform;
  const double firstP = prefixPValue(drawn, 1, exactPrefixes(c.weights, 1, order));
  const double pairP = prefixPValue(drawn, 2, exactPrefixes(c.weights, 2, order));
  std::cout << "p-values keys " << c.name << ": first draw " << firstP << ", ordered pair " << pairP
            << "\n";
  RecordProperty("firstDrawP", std::to_string(firstP));
  RecordProperty("orderedPairP", std::to_string(pairP));
  EXPECT_GT(firstP, kPassAbove);
  EXPECT_GT(pairP, kPassAbove);
  EXPECT_TRUE(inclusionAgrees(drawn, c.weights, c.k, order));

  const std::vector<Sample> replaced = simulated(withReplacement, c.weights, c.k);
  EXPECT_LT(prefixPValue(replaced, 2, exactPrefixes(c.weights, 2, order)), kWrongBelow);
  EXPECT_FALSE(inclusionAgrees(replaced, c.weights, c.k, order));
}

INSTANTIATE_TEST_SUITE_P(Weights, KeysStatistics, ::testing::ValuesIn(kKeysCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The control that the edge cases are there for: keys that underflow fail the pair test where the
// keys method passes it.
TEST(KeysStatistics, UnderflowingKeysFailTheTinyPair) {
  const std::vector<double> w = {1e-4, 1e-4, 1};
  const std::vector<Sample> underflowing = simulated(powerKeys, w, 2);
  EXPECT_LT(prefixPValue(underflowing, 2, exactPrefixes(w, 2, Infinities::Uniform)), kWrongBelow);
}

}  // namespace
}  // namespace lotpick::reliability
