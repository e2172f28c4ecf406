// The module's draws against the exact probabilities of successive sampling, through the loaded
// plug-in and a seeded stream: chi-square tests of the first draw and of the ordered first pair,
// and the inclusion frequency of every element against its exact value (by enumeration). Each
// check is run on a deliberately wrong sampler too, simulated here, to show that it can fail.
#include "tests/support/chi_square.h"
#include "tests/support/plugin_call.h"

#include <gtest/gtest.h>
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

// The probabilities of the next draw given what is drawn: the lowest-numbered remaining element
// of weight +infinity takes it for sure; otherwise each remaining element by its weight.
std::vector<double> nextDrawProbabilities(const std::vector<double>& w,
                                          const std::vector<bool>& drawn) {
  std::vector<double> p(w.size(), 0.0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!drawn[i] && w[i] == kInf) {
      p[i] = 1.0;
      return p;
    }
  }
  double total = 0;
  for (std::size_t i = 0; i < w.size(); ++i) total += drawn[i] ? 0.0 : w[i];
  for (std::size_t i = 0; i < w.size(); ++i) p[i] = drawn[i] ? 0.0 : w[i] / total;
  return p;
}

// Exact probability of every ordered prefix of length `depth`, by enumeration.
void enumerate(const std::vector<double>& w, std::size_t depth, std::vector<bool>& drawn,
               Sample& prefix, double probability, std::map<Sample, double>& out) {
  if (prefix.size() == depth) {
    out[prefix] += probability;
    return;
  }
  const std::vector<double> p = nextDrawProbabilities(w, drawn);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (p[i] == 0) continue;
    drawn[i] = true;
    prefix.push_back(static_cast<int>(i));
    enumerate(w, depth, drawn, prefix, probability * p[i], out);
    prefix.pop_back();
    drawn[i] = false;
  }
}

std::map<Sample, double> exactPrefixes(const std::vector<double>& w, std::size_t depth) {
  std::map<Sample, double> out;
  std::vector<bool> drawn(w.size(), false);
  Sample prefix;
  enumerate(w, depth, drawn, prefix, 1.0, out);
  return out;
}

// Chi-square test of observed prefixes against the exact ones. Categories expected fewer than 5
// times are pooled; a prefix that cannot occur at all fails outright (p = 0).
double prefixPValue(const std::vector<Sample>& samples, std::size_t depth,
                    const std::map<Sample, double>& exact) {
  std::map<Sample, int> observed;
  for (const Sample& s : samples)
    observed[Sample(s.begin(), s.begin() + static_cast<long>(depth))]++;
  for (const auto& [prefix, count] : observed) {
    if (!exact.contains(prefix)) return 0.0;
  }
  const double n = static_cast<double>(samples.size());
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
                     std::size_t k) {
  std::vector<double> exact(w.size(), 0.0);
  for (const auto& [sample, p] : exactPrefixes(w, k)) {
    for (int e : sample) exact[static_cast<std::size_t>(e)] += p;
  }
  std::vector<double> seen(w.size(), 0.0);
  for (const Sample& s : samples) {
    std::vector<bool> in(w.size(), false);
    for (int e : s) in[static_cast<std::size_t>(e)] = true;
    for (std::size_t i = 0; i < w.size(); ++i) seen[i] += in[i] ? 1.0 : 0.0;
  }
  const double n = static_cast<double>(samples.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double bound = kInclusionSigmas * std::sqrt(exact[i] * (1 - exact[i]) / n) + 1e-12;
    if (std::abs(seen[i] / n - exact[i]) > bound) return false;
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
    if (outcome.error) break;
    Sample s;
    for (double e : zel::host::doublesOf(outcome.output.get()))
      s.push_back(static_cast<int>(e) - 1);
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
  for (std::size_t d = 0; d < k; ++d) s.push_back(pick(p, rng));
  return s;
}

// The highest-numbered element of positive weight is never reached: a descent that stops one
// leaf short at the right edge.
Sample missesLastElement(const std::vector<double>& w, std::size_t k, std::mt19937_64& rng) {
  std::vector<bool> drawn(w.size(), false);
  std::size_t last = w.size();
  while (last > 0 && !(w[last - 1] > 0)) --last;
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
  for (int call = 0; call < kCalls; ++call) samples.push_back(draw(w, k, rng));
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

}  // namespace
}  // namespace lotpick::reliability
