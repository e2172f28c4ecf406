// The natural logarithm as a fixed sequence of IEEE double operations, so that it gives the same
// bits on every machine and with every library version (a libm's log may differ in its last bit).
// Included only by files that the keys library compiles without contraction of a * b + c.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

namespace lotpick::keys::detail {

// The log's constants, shared with the vector kernels, which make the same operations.
inline constexpr double kLn2Head = 6.93147180369123816490e-01;  // 0x3FE62E42FEE00000
inline constexpr double kLn2Tail = 1.90821492927058770002e-10;  // 0x3DEA39EF35793C76
inline constexpr double kLg1 = 6.666666666666735130e-01;
inline constexpr double kLg2 = 3.999999999940941908e-01;
inline constexpr double kLg3 = 2.857142874366239149e-01;
inline constexpr double kLg4 = 2.222219843214978396e-01;
inline constexpr double kLg5 = 1.818357216161805012e-01;
inline constexpr double kLg6 = 1.531383769920937332e-01;
inline constexpr double kLg7 = 1.479819860511658591e-01;
inline constexpr double kSqrt2 = 1.4142135623730951;

// log(x) for a positive normal double x, within one unit in the last place. The classic scheme:
// x = 2^e * m with m in [sqrt(2)/2, sqrt(2)); with f = m - 1 and s = f / (2 + f),
// log(m) = f - f^2/2 + s * (f^2/2 + R(s^2)), where R is a minimax polynomial of degree 7 in s^2
// (|s| <= 0.1716, error below 2^-58.45), and e * ln 2 is added in two parts, a head with trailing
// zeros (so e * head is exact for |e| < 2^11) and a tail.
inline double pinnedLog(double x) {
  assert(x >= 0x1p-1022 && x <= 0x1.fffffffffffffp+1023);
  constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t kOneExponent = std::uint64_t{1023} << 52;

  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>(bits >> 52) - 1023;
  double m = std::bit_cast<double>((bits & kFraction) | kOneExponent);  // [1, 2)
  if (m >= kSqrt2) {
    m *= 0.5;  // exact
    ++e;
  }
  const double f = m - 1.0;  // exact: m and 1 are within a factor of 2
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double r = t2 + t1;
  const double halfSquare = 0.5 * f * f;
  const double de = static_cast<double>(e);
  return de * kLn2Head - ((halfSquare - (s * (halfSquare + r) + de * kLn2Tail)) - f);
}

}  // namespace lotpick::keys::detail
