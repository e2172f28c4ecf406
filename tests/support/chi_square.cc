/*
 * Turns a chi-square statistic into a p-value through the incomplete gamma function, halving both
 * arguments: 6 with 2 degrees of freedom becomes Q(1, 3) = exp(-3).
 */
#include "tests/support/chi_square.h"

#include <cmath>

namespace test_statistics {

// A series below a + 1, a continued fraction (modified Lentz) above, each where it converges fast.
double regularizedUpperGamma(double a, double x) {
  // Kept as a logarithm because the gamma function itself overflows for large a. At x = 0 it is
  // minus infinity, so the series branch returns exactly 1.
  const double logPrefactor = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a;
    double sum = term;
    for (int i = 1; i < 1000 && term > sum * 1e-16; ++i) {
      term *= x / (a + i);
      sum += term;
    }
    // The series sums the lower tail, hence the complement.
    return 1 - sum * std::exp(logPrefactor);
  }
  constexpr double kTiny = 1e-300;
  double b = x + 1 - a;
  double c = 1 / kTiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    d = std::fabs(d) < kTiny ? kTiny : d;
    c = b + an / c;
    c = std::fabs(c) < kTiny ? kTiny : c;
    d = 1 / d;
    h *= d * c;
    if (std::fabs(d * c - 1) < 1e-16) {
      break;
    }
  }
  return std::exp(logPrefactor) * h;
}

double chiSquareUpperTail(double statistic, int degreesOfFreedom) {
  if (degreesOfFreedom <= 0) {
    return 1.0;
  }
  return regularizedUpperGamma(degreesOfFreedom / 2.0, statistic / 2);
}

}  // namespace test_statistics
