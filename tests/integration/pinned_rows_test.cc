// Big seeded calls pinned by a hash of their rows: the rows for given weights and variates are part
// of the module's contract, so a change to how the tree is stored or walked must leave every one
// of them as it is. The weights are made with exact arithmetic only (integer bits scaled by powers
// of two), so that they are the same wherever the test runs.
#include "tests/support/plugin_call.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;

// Uniform on (0, 1) in steps of 2^-53, or the same mantissas spread over 2^-40 .. 2^40 (a heavy
// skew that leaves no total of a subtree exact).
std::vector<double> pinnedWeights(std::uint32_t n, bool skewed) {
  std::mt19937_64 random(n);
  std::vector<double> w(n);
  for (double& x : w) {
    const std::uint64_t bits = random();
    x = static_cast<double>((bits >> 11) | 1) * 0x1p-53;
    if (skewed) {
      x = std::ldexp(x, static_cast<int>(bits % 81) - 40);
    }
  }
  return w;
}

// FNV-1a over the bits of the row's doubles.
std::uint64_t rowHash(const std::vector<double>& row) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const double x : row) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    for (int byte = 0; byte < 8; ++byte) {
      hash = (hash ^ (bits & 0xff)) * 0x100000001b3u;
      bits >>= 8;
    }
  }
  return hash;
}

struct PinnedCall {
  std::uint32_t n;
  bool skewed;
  std::uint32_t k;
  std::uint64_t seed;
  std::uint64_t hash;
};

void PrintTo(const PinnedCall& c, std::ostream* os) {
  *os << "n " << c.n << (c.skewed ? " skewed" : " uniform") << " k " << c.k;
}

class PinnedRowsTest : public PluginTest, public ::testing::WithParamInterface<PinnedCall> {};

TEST_P(PinnedRowsTest, RowsKeepTheirHash) {
  const PinnedCall& c = GetParam();
  const std::vector<double> weights = pinnedWeights(c.n, c.skewed);
  const zel::host::ArrayPtr w = zel::host::makeDoubleRow(weights);
  const zel::host::ArrayPtr k = zel::host::makeDoubleScalar(c.k);
  zel::host::reseedDefaultStream(c.seed);
  const zel::host::CallOutcome outcome = callPlugin(1, {w.get(), k.get()});
  ASSERT_EQ(errorKind(outcome.error), "none");
  const std::vector<double> row = rowOf(outcome);
  ASSERT_EQ(row.size(), c.k);
  EXPECT_EQ(rowHash(row), c.hash) << "0x" << std::hex << rowHash(row);
}

INSTANTIATE_TEST_SUITE_P(
    BigSeededCalls, PinnedRowsTest,
    ::testing::Values(PinnedCall{100'000, false, 100'000, 1, 0xa2bffd8fb4dd4712},
                      PinnedCall{100'003, true, 10'000, 2, 0x5d20d1638e9f9d3c},
                      PinnedCall{1'000'000, false, 100'000, 3, 0xf02928ceb65668ea},
                      PinnedCall{1u << 20, true, 1u << 20, 4, 0xaa30cb6c367d964f},
                      PinnedCall{3'000'000, false, 30'000, 5, 0xcb230523dc25d95b},
                      PinnedCall{3'000'001, true, 300'000, 6, 0x7eabd556e5d64172}),
    [](const auto& p) {
      return "n" + std::to_string(p.param.n) + (p.param.skewed ? "Skewed" : "Uniform") + "k" +
             std::to_string(p.param.k);
    });

}  // namespace
