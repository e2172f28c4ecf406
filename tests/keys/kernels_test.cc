// Every block kernel that this processor can run gives the same bits: its exponentials equal the
// scalar step's for u of every bit length, and its candidates of a block are exactly the elements
// of positive weight whose key (by elementKey, one at a time) is at most the bound, in element
// order, whatever the weights (negative and NaN ones counted, never kept), the bound, the block's
// length and its first index. The test is instantiated once per kernel, named for it, and skipped
// for one the processor does not run (as under Valgrind, which hides AVX-512), so the test log
// says which kernels ran.
#include "kernels.h"
#include "key_bound.h"
#include "key_steps.h"
#include "tests/keys/test_weights.h"

#include <gtest/gtest.h>
#include <lotpick/keys.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lotpick::keys {

void PrintTo(const NamedKernel& kernel, std::ostream* os) { *os << kernel.name; }

}  // namespace lotpick::keys

namespace {

namespace keys = lotpick::keys;

class KernelAgrees : public ::testing::TestWithParam<keys::NamedKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported) {
      GTEST_SKIP() << GetParam().name << " is not supported by this processor";
    }
  }
};

TEST_P(KernelAgrees, ExponentialsForEveryBitLengthOfU) {
  std::vector<std::uint64_t> u = {0};
  std::mt19937_64 random(1);
  for (int length = 1; length <= 52; ++length) {
    const std::uint64_t top = std::uint64_t{1} << (length - 1);
    u.push_back(top);
    u.push_back(2 * top - 1);
    for (int j = 0; j < 5; ++j) {
      u.push_back(top | (random() & (top - 1)));
    }
  }
  for (int j = 0; j < 1001; ++j) {  // an odd count, so the vector's tail is taken too
    u.push_back(random() >> 12);
  }
  std::vector<double> got(u.size());
  GetParam().exponentials(u.data(), u.size(), got.data());
  for (std::size_t j = 0; j < u.size(); ++j) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j]),
              std::bit_cast<std::uint64_t>(keys::steps::exponentialOf(u[j])))
        << "u 0x" << std::hex << u[j];
  }
}

// The weights' counts as a kernel makes them, one weight at a time.
keys::WeightTally plainTally(const std::vector<double>& w, std::uint64_t first,
                             std::uint64_t count) {
  keys::WeightTally tally;
  for (std::uint64_t j = first; j < first + count; ++j) {
    tally.positive += w[j] > 0.0 ? 1U : 0U;
    tally.bad += std::isnan(w[j]) || w[j] < 0.0 ? 1U : 0U;
  }
  return tally;
}

// The edge weights with negative and NaN ones among them, which give no candidates but are
// counted.
std::vector<double> weightsWithBadOnes(std::uint64_t n) {
  std::vector<double> w = keys::test::edgeWeights(n, 7);
  const double bad[] = {-1.0, -keys::test::kInf, std::numeric_limits<double>::quiet_NaN(),
                        -keys::test::kSmallest, -1e300};
  for (std::uint64_t j = 0; j < n; j += 37) {
    w[j] = bad[(j / 37) % std::size(bad)];
  }
  return w;
}

// The elements of positive weight and key at most `bound`, one key at a time.
std::vector<keys::Candidate> plainBlock(const std::vector<double>& w, std::uint64_t first,
                                        std::uint64_t count, std::uint64_t firstIndex,
                                        std::uint64_t seed, std::uint64_t bound) {
  std::vector<keys::Candidate> found;
  for (std::uint64_t j = 0; j < count; ++j) {
    const double x = w[first + j];
    if (x > 0.0) {
      const std::uint64_t key = keys::elementKey(x, firstIndex + j, seed);
      if (key <= bound) {
        found.push_back({key, firstIndex + j});
      }
    }
  }
  return found;
}

TEST_P(KernelAgrees, BlocksOfEveryKindOfWeightAndBound) {
  const keys::BlockKernel kernel = GetParam().keys;
  const std::vector<double> w = weightsWithBadOnes(3 * keys::kBlockElements);
  // No bound; the +inf weights' keys only; bounds that keep about a tenth, a hundredth and a
  // thousandth of the finite keys of weight about 1; one that the filter lets every positive
  // weight through (its threshold is +inf) but that drops the keys of the subnormal ones, so that
  // whole vectors pass the filter and only some of their keys are kept; one past every finite key.
  const std::uint64_t bounds[] = {
      keys::kNeverKey,           (std::uint64_t{1} << 52) - 1, keys::elementKey(1.0, 0, 0),
      std::uint64_t{1078} << 52, std::uint64_t{1074} << 52,    std::uint64_t{1070} << 52,
      std::uint64_t{2110} << 52, std::uint64_t{2160} << 52};
  const std::uint64_t counts[] = {1, 3, 8, 31, 32, 33, 100, 1000, keys::kBlockElements};
  const std::uint64_t firstIndices[] = {0, 5, (std::uint64_t{1} << 40) + 3,
                                        ~std::uint64_t{0} - keys::kBlockElements};
  // A kernel writes its candidates and nothing past them: the caller's buffer may hold others'.
  const keys::Candidate untouched = {0x5a5a5a5a5a5a5a5a, 0xa5a5a5a5a5a5a5a5};
  std::vector<keys::Candidate> out(keys::kBlockElements);
  std::uint64_t cases = 0;
  for (const std::uint64_t bound : bounds) {
    const keys::KeyBound filter = keys::keyBoundOf(bound);
    for (const std::uint64_t count : counts) {
      for (const std::uint64_t firstIndex : firstIndices) {
        const std::uint64_t first = (cases * 977) % (w.size() - count);
        const std::uint64_t seed = cases * 0x9e3779b97f4a7c15u;
        ++cases;
        std::fill(out.begin(), out.end(), untouched);
        keys::WeightTally tally = {1, 2};  // the kernel adds to what it is given
        const std::uint64_t kept =
            kernel(w.data() + first, count, firstIndex, seed, filter, out.data(), tally);
        const keys::WeightTally counted = plainTally(w, first, count);
        ASSERT_EQ(tally.positive, counted.positive + 1) << "count " << count;
        ASSERT_EQ(tally.bad, counted.bad + 2) << "count " << count;
        const auto end = out.begin() + static_cast<std::ptrdiff_t>(kept);
        const std::vector<keys::Candidate> got(out.begin(), end);
        ASSERT_EQ(got, plainBlock(w, first, count, firstIndex, seed, bound))
            << "bound 0x" << std::hex << bound << std::dec << " count " << count << " first index "
            << firstIndex;
        ASSERT_EQ(std::count(end, out.end(), untouched), out.end() - end)
            << "written past the candidates: bound 0x" << std::hex << bound << std::dec << " count "
            << count;
      }
    }
  }
}

// Uniform weights in the common case: most elements passed over by a tight bound.
TEST_P(KernelAgrees, ATightBoundOverUniformWeights) {
  std::vector<double> w(keys::kBlockElements);
  std::mt19937_64 random(3);
  for (double& x : w) {
    x = static_cast<double>((random() >> 11) | 1) * 0x1p-53;
  }
  std::vector<keys::Candidate> out(keys::kBlockElements);
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    const std::uint64_t bound = keys::elementKey(0.5, seed, seed);
    keys::WeightTally tally;
    const std::uint64_t kept = GetParam().keys(w.data(), w.size(), seed * keys::kBlockElements,
                                               seed, keys::keyBoundOf(bound), out.data(), tally);
    ASSERT_EQ(tally.positive, w.size());
    ASSERT_EQ(tally.bad, 0U);
    const std::vector<keys::Candidate> got(out.begin(),
                                           out.begin() + static_cast<std::ptrdiff_t>(kept));
    ASSERT_EQ(got, plainBlock(w, 0, w.size(), seed * keys::kBlockElements, seed, bound)) << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelAgrees,
                         ::testing::ValuesIn(keys::allKernels().begin(), keys::allKernels().end()),
                         [](const ::testing::TestParamInfo<keys::NamedKernel>& kernel) {
                           return std::string(kernel.param.name);
                         });

}  // namespace
