// The chi-square tail that the statistical tests rely on, against tabulated values.
#include "tests/support/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_statistics::chiSquareUpperTail;

TEST(ChiSquare, UpperTailMatchesTheTables) {
  EXPECT_NEAR(chiSquareUpperTail(6, 2), std::exp(-3.0),
              1e-14);  // 2 degrees of freedom: exp(-x / 2)
  // 19 degrees of freedom, at the tabulated 5% and 95% points: the fraction and the series.
  EXPECT_NEAR(chiSquareUpperTail(30.1435, 19), 0.05, 1e-5);
  EXPECT_NEAR(chiSquareUpperTail(10.1170, 19), 0.95, 1e-5);
}

TEST(ChiSquare, NoDegreesOfFreedomIsNoEvidence) {
  EXPECT_EQ(chiSquareUpperTail(0, 0), 1.0);
  EXPECT_EQ(chiSquareUpperTail(1000, 0), 1.0);
  EXPECT_EQ(chiSquareUpperTail(0, 3), 1.0);  // a perfect fit
}

}  // namespace
