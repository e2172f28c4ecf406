// Big keyed calls pinned by a hash of their rows: a row is a function of the weights, k and the
// seed alone, so it must stay the same for every thread count, every chunking, every build type and
// every change to how the keys are selected. The weights are made with exact arithmetic only, so
// that they are the same wherever the test runs.
#include "fuzz/keys_reference.h"

#include <gtest/gtest.h>
#include <lotpick/keys.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace {

// Uniform on (0, 1) in steps of 2^-53, or the same mantissas spread over 2^-600 .. 2^600, every
// tenth weight 0.
std::vector<double> pinnedWeights(std::uint64_t n, bool skewed) {
  std::mt19937_64 random(n);
  std::vector<double> w(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t bits = random();
    double x = static_cast<double>((bits >> 11) | 1) * 0x1p-53;
    if (skewed) {
      x = i % 10 == 0 ? 0.0 : std::ldexp(x, static_cast<int>(bits % 1201) - 600);
    }
    w[i] = x;
  }
  return w;
}

// Uniform on (0, 1) as above, with every tenth weight 0, every 997th a subnormal, every 1009th
// 1e300 and five +inf: every kind of weight that the key treats apart, in one call.
std::vector<double> mixedPinnedWeights(std::uint64_t n) {
  std::mt19937_64 random(n + 1);
  std::vector<double> w(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t bits = random();
    double x = static_cast<double>((bits >> 11) | 1) * 0x1p-53;
    if (i % 10 == 0) {
      x = 0.0;
    } else if (i % 997 == 0) {
      x = std::ldexp(static_cast<double>(1 + bits % 4096), -1074);
    } else if (i % 1009 == 0) {
      x = 1e300;
    }
    w[i] = x;
  }
  for (std::uint64_t j = 1; j <= 5; ++j) {
    w[j * (n / 6) + 1] = std::numeric_limits<double>::infinity();
  }
  return w;
}

// FNV-1a over the bytes of the row's element numbers.
std::uint64_t rowHash(const std::vector<std::int64_t>& row) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::int64_t x : row) {
    auto bits = static_cast<std::uint64_t>(x);
    for (int byte = 0; byte < 8; ++byte) {
      hash = (hash ^ (bits & 0xff)) * 0x100000001b3u;
      bits >>= 8;
    }
  }
  return hash;
}

struct PinnedCall {
  std::uint64_t n;
  bool skewed;
  std::uint64_t k;
  std::uint64_t seed;
  std::uint64_t hash;
};

void PrintTo(const PinnedCall& c, std::ostream* os) {
  *os << "n " << c.n << (c.skewed ? " skewed" : " uniform") << " k " << c.k;
}

class PinnedKeyedRows : public ::testing::TestWithParam<PinnedCall> {};

TEST_P(PinnedKeyedRows, KeepTheirHashOnEveryThreadCountAndChunking) {
  const PinnedCall& c = GetParam();
  const std::vector<double> w = pinnedWeights(c.n, c.skewed);
  for (const unsigned threads : {1U, 4U, 0U}) {
    const std::vector<std::int64_t> row = lotpick::keys::sampleByKeys(w, c.k, c.seed, threads);
    ASSERT_EQ(row.size(), c.k);
    EXPECT_EQ(rowHash(row), c.hash) << threads << " threads: 0x" << std::hex << rowHash(row);
  }
  // In chunks of a third, merged.
  EXPECT_EQ(rowHash(lotpick::reliability::chunkedRow(w, c.k, c.seed, c.n / 3 + 1)), c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    BigSeededCalls, PinnedKeyedRows,
    ::testing::Values(PinnedCall{100'000, false, 100'000, 1, 0xb0d219d547c44875},
                      PinnedCall{100'003, true, 10'000, 2, 0x3bba6f304f3ed6e7},
                      PinnedCall{1'000'000, false, 100'000, 3, 0xa727070dbc900d5e},
                      PinnedCall{1u << 20, true, 900'000, 4, 0x26c09c7271e6e5ed},
                      PinnedCall{3'000'000, false, 30'000, 5, 0xe437a3b7c9c58a56},
                      PinnedCall{3'000'001, true, 1, 6, 0x97060a5769c80df8}));

}  // namespace

namespace {

struct PinnedMixedCall {
  std::uint64_t k;
  std::uint64_t hash;
};

void PrintTo(const PinnedMixedCall& c, std::ostream* os) { *os << "n 10^7 mixed k " << c.k; }

class PinnedMixedRows : public ::testing::TestWithParam<PinnedMixedCall> {};

// Ten million mixed weights, for k = 1, n/100, n/10 and every positive weight (n less the zeros):
// the sizes where the filter, the pools and the sort each do most of the work. Every core and
// one other thread count, and chunks of a third merged.
TEST_P(PinnedMixedRows, KeepTheirHash) {
  constexpr std::uint64_t kN = 10'000'000;
  static const std::vector<double> w = mixedPinnedWeights(kN);
  const PinnedMixedCall& c = GetParam();
  for (const unsigned threads : {0U, 3U}) {
    const std::vector<std::int64_t> row = lotpick::keys::sampleByKeys(w, c.k, 7, threads);
    EXPECT_EQ(rowHash(row), c.hash) << threads << " threads: 0x" << std::hex << rowHash(row);
  }
  EXPECT_EQ(rowHash(lotpick::reliability::chunkedRow(w, c.k, 7, kN / 3 + 1)), c.hash);
}

INSTANTIATE_TEST_SUITE_P(TenMillionMixedWeights, PinnedMixedRows,
                         ::testing::Values(PinnedMixedCall{1, 0x1643bbae2a73bb26},
                                           PinnedMixedCall{100'000, 0x7fe118b3b3175ccd},
                                           PinnedMixedCall{1'000'000, 0xc1319c2d0d2de897},
                                           PinnedMixedCall{9'000'000, 0x3d052ec7d032b93d}));

}  // namespace
