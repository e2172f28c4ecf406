// The pinned log: within one unit in the last place of the correctly rounded log, and pinned bits.
#include "pinned_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using lotpick::keys::detail::pinnedLog;

// Units in the last place between a and b, both finite and of one sign.
std::int64_t ulpsApart(double a, double b) {
  const auto ia = std::bit_cast<std::int64_t>(a);
  const auto ib = std::bit_cast<std::int64_t>(b);
  return ia > ib ? ia - ib : ib - ia;
}

TEST(PinnedLog, WithinOneUlpOfLongDoubleAcrossTheNormalRange) {
  std::mt19937_64 bits(5);
  for (int i = 0; i < 200000; ++i) {
    // Uniform in (0, 1) as the keys use it, and random bit patterns over every positive normal.
    const double u = (static_cast<double>(bits() >> 11) + 0.5) * 0x1p-53;
    const auto any = std::bit_cast<double>((bits() % (0x7feULL << 52)) + (1ULL << 52));
    for (const double x : {u, any}) {
      const auto exact = static_cast<double>(std::log(static_cast<long double>(x)));
      ASSERT_LE(ulpsApart(pinnedLog(x), exact), 1) << x;
    }
  }
}

TEST(PinnedLog, ExactWhereTheLogIsExact) {
  EXPECT_EQ(pinnedLog(1.0), 0.0);
  EXPECT_FALSE(std::signbit(pinnedLog(1.0)));
}

struct PinnedCase {
  double x;
  std::uint64_t bits;
};

// Bits that must never change: keys, and so rows, are made of them.
TEST(PinnedLog, PinnedBits) {
  const PinnedCase cases[] = {
      {0.5, 0xbfe62e42fefa39efULL},
      {0x1p-53, 0xc0425e4f7b2737faULL},
      {1.0 - 0x1p-53, 0xbca0000000000000ULL},
      {0.3, 0xbff34378fcbda721ULL},
      {2.718281828459045, 0x3ff0000000000000ULL},
      {1e300, 0x4085963447f87fb5ULL},
      {0x1p-1022, 0xc086232bdd7abcd2ULL},
  };
  for (const PinnedCase& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pinnedLog(c.x)), c.bits) << c.x;
  }
}

}  // namespace
