// Prefix stability of the keys method: the first j elements of a k-row are the j-row, for the
// same weights and seed, whichever way each row's smallest keys are found: per-thread pools (k
// small against n), every key sorted (k most of n), or the keys below a sampled bound (n of
// 2^18 and more, k in between). The row is the k smallest keys in increasing order, so this holds
// exactly when each way finds the same smallest keys in the same order.
#include <lotpick/keys.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using lotpick::keys::sampleByKeys;

struct PrefixCase {
  const char* name;
  std::uint64_t n;
  std::uint64_t k;
  std::vector<std::uint64_t> prefixes;  // the j, each < k
  unsigned threads;
  friend void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }
};

class KeysPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

// Log-normal weights with zeros (never drawn) and, at the front, weights of +infinity (drawn
// first, in an order of their own).
std::vector<double> weightsFor(std::uint64_t n) {
  std::mt19937_64 random(n);
  std::lognormal_distribution<double> skewed(0.0, 3.0);
  std::vector<double> w(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    w[i] = i < 3                ? std::numeric_limits<double>::infinity()
           : random() % 10 == 0 ? 0.0
                                : skewed(random);
  }
  return w;
}

TEST_P(KeysPrefixTest, TheFirstJOfAKRowAreTheJRow) {
  const PrefixCase& c = GetParam();
  const std::vector<double> w = weightsFor(c.n);
  for (const std::uint64_t seed : {7u, 8u}) {
    const std::vector<std::int64_t> whole = sampleByKeys(w, c.k, seed, c.threads);
    for (const std::uint64_t j : c.prefixes) {
      const std::vector<std::int64_t> prefix(whole.begin(),
                                             whole.begin() + static_cast<std::ptrdiff_t>(j));
      ASSERT_EQ(sampleByKeys(w, j, seed, c.threads), prefix) << "j = " << j << ", seed " << seed;
    }
  }
}

// On 2 threads: pools while 4j < n, then every key sorted, but from n = 2^18 on the keys below a
// bound while 4j < 3n.
INSTANTIATE_TEST_SUITE_P(
    EverySelection, KeysPrefixTest,
    ::testing::Values(PrefixCase{"Small", 20, 17, {1, 2, 3, 4, 9, 16}, 1},
                      PrefixCase{"PoolsUnderSort", 10000, 8500, {1, 3, 50, 2499, 2501, 8499}, 2},
                      PrefixCase{"BoundUnderSort",
                                 300000,
                                 240000,
                                 {1, 3, 1000, 74999, 75001, 150000, 224999, 225001},
                                 2}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
