// The filter that passes over elements without their log: it must never pass over an element
// whose key is at or below the bound (for every kind of weight and bounds over the whole key
// range, the clamped ones included), and selection must give the same row when a bound keeps too
// few keys and the call starts again without one.
#include "fuzz/keys_reference.h"
#include "key_bound.h"
#include "key_steps.h"
#include "selection.h"
#include "tests/keys/test_weights.h"

#include <gtest/gtest.h>
#include <lotpick/keys.h>
#include <oneapi/tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace keys = lotpick::keys;
namespace steps = lotpick::keys::steps;

using lotpick::keys::test::edgeWeights;
using lotpick::keys::test::kInf;
using lotpick::keys::test::kLargest;
using lotpick::keys::test::kSmallest;

// Bounds from the bottom of the key range to the top: the keys of +inf weights (field 0), the
// least finite ones (values below the normal doubles, clamped), ordinary ones, and those whose
// value is past the largest double (also clamped), with all-ones and all-zeros fractions.
std::vector<std::uint64_t> boundKeys() {
  std::vector<std::uint64_t> keys = {0, 12345, (std::uint64_t{1} << 52) - 1};
  for (const std::uint64_t field : {3U, 4U, 57U, 58U, 59U, 60U, 1000U, 1079U, 1080U, 1081U, 1100U,
                                    2102U, 2103U, 2104U, 2105U, 2159U}) {
    for (const std::uint64_t fraction :
         {std::uint64_t{0}, std::uint64_t{1} << 51, (std::uint64_t{1} << 52) - 1}) {
      keys.push_back(field << 52 | fraction);
    }
  }
  keys.push_back(keys::kNeverKey);
  return keys;
}

TEST(KeyFilter, NeverPassesOverAKeyAtOrBelowTheBound) {
  const std::vector<double> w = edgeWeights(20000, 1);
  std::uint64_t passedOver = 0;
  for (const std::uint64_t boundKey : boundKeys()) {
    const keys::KeyBound bound = keys::keyBoundOf(boundKey);
    ASSERT_GE(bound.threshold, 0.0) << std::hex << boundKey;
    for (std::uint64_t i = 0; i < w.size(); ++i) {
      if (!(w[i] > 0.0)) {
        continue;
      }
      const std::uint64_t u = steps::counterBits(i, 3);
      if (!steps::mayPass(w[i], u, bound.threshold)) {
        ++passedOver;
        ASSERT_GT(keys::elementKey(w[i], i, 3), boundKey)
            << std::hexfloat << w[i] << " element " << i << " bound 0x" << std::hex << boundKey;
      }
    }
  }
  EXPECT_GT(passedOver, w.size());  // the filter does pass over elements
}

// Near the bound: elements whose key is just above or just below it, where the filter's margin
// is all that separates them. The bound is each element's own key, one step below it and one
// above: the element may be passed over only for the one below.
TEST(KeyFilter, HoldsAtTheBoundItself) {
  const std::vector<double> w = edgeWeights(20000, 2);
  for (std::uint64_t i = 0; i < w.size(); ++i) {
    if (!(w[i] > 0.0) || w[i] == kInf) {
      continue;
    }
    const std::uint64_t key = keys::elementKey(w[i], i, 4);
    const std::uint64_t u = steps::counterBits(i, 4);
    ASSERT_TRUE(steps::mayPass(w[i], u, keys::keyBoundOf(key).threshold)) << i;
    ASSERT_TRUE(steps::mayPass(w[i], u, keys::keyBoundOf(key + 1).threshold)) << i;
  }
  // U next to 1, where -ln U and 1 - U agree in all but their last bits and only the margin
  // keeps the element, and next to 0; bits chosen directly, for every kind of finite weight.
  std::vector<std::uint64_t> bits = {0, 1, 2, 12345};
  for (int gap = 0; gap < 52; ++gap) {
    bits.push_back((std::uint64_t{1} << 52) - (std::uint64_t{1} << gap));
    bits.push_back((std::uint64_t{1} << 52) - (std::uint64_t{1} << gap) - 1);
  }
  std::vector<double> weights = {kSmallest, 0x1p-1060, 1e-310, 0x1p-1022, 1e-200,  0.5,
                                 1.0,       3.0,       1e200,  1e300,     kLargest};
  std::mt19937_64 random(5);
  for (int j = 0; j < 300; ++j) {  // mantissas of every kind, for the product's rounding
    weights.push_back(std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                                 static_cast<int>(random() % 2000) - 1000));
  }
  for (const double weight : weights) {
    for (const std::uint64_t u : bits) {
      if (u >= (std::uint64_t{1} << 52)) {
        continue;
      }
      const std::uint64_t key = steps::keyOf(weight, u, steps::exponentialOf(u));
      ASSERT_TRUE(steps::mayPass(weight, u, keys::keyBoundOf(key).threshold))
          << std::hexfloat << weight << " u " << std::hex << u;
    }
  }
}

struct RedoCase {
  const char* name;
  std::uint64_t n;
  std::uint64_t k;
  unsigned threads;
};

// A start bound that keeps fewer than k keys (0: none but perhaps a +inf weight's; the key of
// the smallest weight's first key) sends the call back to the start without a bound, on the
// pools (small k) and the sort (large k); a bound that keeps every key gives the row at once.
TEST(KeyFilter, ABoundThatKeepsTooFewGivesTheSameRow) {
  const RedoCase cases[] = {
      {"pools, one thread", 50000, 10, 1},
      {"pools, three threads", 50000, 100, 3},
      {"sort, one thread", 50000, 30000, 1},
      {"sort, four threads", 200000, 60000, 4},
  };
  for (const RedoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> w = edgeWeights(c.n, c.n);
    const std::vector<std::int64_t> reference = lotpick::reliability::sortedReference(w, c.k, 9);
    const std::vector<lotpick::keys::Candidate> sorted = [&] {
      std::vector<lotpick::keys::Candidate> all;
      for (std::uint64_t i = 0; i < w.size(); ++i) {
        if (w[i] > 0.0) {
          all.push_back({keys::elementKey(w[i], i, 9), i});
        }
      }
      std::sort(all.begin(), all.end());
      return all;
    }();
    // Bounds below the k-th key (too few kept: the redo), at it, and above it.
    for (const std::uint64_t bound : {std::uint64_t{0}, sorted[c.k / 2].key, sorted[c.k - 1].key,
                                      sorted[c.k].key, keys::kNeverKey}) {
      tbb::task_arena arena(static_cast<int>(c.threads));
      std::vector<std::int64_t> row(c.k);
      arena.execute([&] { lotpick::keys::drawRow(w, 9, row, nullptr, bound); });
      ASSERT_EQ(row, reference) << "bound 0x" << std::hex << bound;
    }
  }
}

}  // namespace
