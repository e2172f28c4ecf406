#include "element_key.h"

#include "pinned_log.h"

#include <Random123/philox.h>

#include <bit>
#include <cassert>
#include <cmath>

namespace lotpick::keys {
namespace {

constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
// Puts the key's exponent field in [3, 2159] for every finite weight: er is in [-54, 5] and ew in
// [-1074, 1023]; field 0 holds the keys of +inf weights.
constexpr int kExponentBias = 1080;

std::uint64_t counterBits(std::uint64_t index, std::uint64_t seed) {
  const r123::Philox2x64 generator;
  const r123::Philox2x64::ctr_type counter = {{index, 0}};
  const r123::Philox2x64::key_type key = {{seed}};
  return generator(counter, key)[0] >> 12;
}

// Elements of a batch: the steps below run over a whole batch each, so that the processor overlaps
// the long dependency chain of one element (Philox's ten rounds, the log's division) with those of
// the others instead of waiting on each in turn.
constexpr std::uint64_t kBatch = 64;

// Step 3: E = -log(U) with U = (2u + 1) * 2^-53, exact, in (0, 1).
inline double exponentialOf(std::uint64_t u) {
  const double uniform = static_cast<double>(2 * u + 1) * 0x1p-53;
  return -detail::pinnedLog(uniform);
}

// Steps 2, 4 and 5 for a positive weight w (not NaN) and its u and E.
inline std::uint64_t keyOf(double w, std::uint64_t u, double exponential) {
  assert(w > 0.0);
  const auto wBits = std::bit_cast<std::uint64_t>(w);
  const int wField = static_cast<int>(wBits >> 52);
  if (wField == 0x7ff) {  // +inf, as NaN and negatives never get here
    return kFraction - u;
  }
  std::uint64_t fraction = wBits & kFraction;
  int wExponent = wField - 1023;
  if (wField == 0) {  // subnormal: shift the leading one up to the hidden bit
    const int shift = std::countl_zero(fraction) - 11;
    fraction = (fraction << shift) & kFraction;
    wExponent = -1022 - shift;
  }
  const auto mantissa = std::bit_cast<double>(fraction | (std::uint64_t{1023} << 52));
  const auto rBits = std::bit_cast<std::uint64_t>(exponential / mantissa);
  const int field = static_cast<int>(rBits >> 52) - 1023 - wExponent + kExponentBias;
  assert(field >= 3 && field <= 2159);
  return (static_cast<std::uint64_t>(field) << 52) | (rBits & kFraction);
}

}  // namespace

std::uint64_t elementKey(double w, std::uint64_t index, std::uint64_t seed) {
  const std::uint64_t u = counterBits(index, seed);
  return keyOf(w, u, exponentialOf(u));
}

void blockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
               std::uint64_t seed, Candidate* out) {
  std::uint64_t u[kBatch];
  double exponential[kBatch];
  for (std::uint64_t first = 0; first < count; first += kBatch) {
    const std::uint64_t size = count - first < kBatch ? count - first : kBatch;
    const std::uint64_t index = firstIndex + first;
    for (std::uint64_t j = 0; j < size; ++j) {
      u[j] = counterBits(index + j, seed);
    }
    for (std::uint64_t j = 0; j < size; ++j) {
      exponential[j] = exponentialOf(u[j]);
    }
    for (std::uint64_t j = 0; j < size; ++j) {
      const double w = weights[first + j];
      out[first + j] = {w > 0.0 ? keyOf(w, u[j], exponential[j]) : kNeverKey, index + j};
    }
  }
}

}  // namespace lotpick::keys
