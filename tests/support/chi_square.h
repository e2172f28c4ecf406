// The chi-square distribution's upper tail, for the statistical tests of the draws.
#pragma once

namespace test_statistics {

// Q(a, x), the regularized upper incomplete gamma function, for a > 0 and x >= 0.
double regularizedUpperGamma(double a, double x);

// The probability that a chi-square variable with `degreesOfFreedom` exceeds `statistic`: the
// p-value of a chi-square test. 1 when there are no degrees of freedom (nothing to test).
double chiSquareUpperTail(double statistic, int degreesOfFreedom);

}  // namespace test_statistics
