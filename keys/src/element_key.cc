#include "element_key.h"

#include "kernels.h"
#include "key_steps.h"

#include <algorithm>
#include <limits>

namespace lotpick::keys {
namespace {

// Elements of a batch: the steps below run over a whole batch each, so that the processor overlaps
// the long dependency chain of one element (Philox's ten rounds, the log's division) with those of
// the others instead of waiting on each in turn.
constexpr std::uint64_t kBatch = 64;

}  // namespace

std::uint64_t elementKey(double w, std::uint64_t index, std::uint64_t seed) {
  const std::uint64_t u = steps::counterBits(index, seed);
  return steps::keyOf(w, u, steps::exponentialOf(u));
}

void elementKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                 std::uint64_t seed, std::uint64_t* keys) {
  // The fastest block kernel under a bound that passes over nothing: it writes the candidates of
  // the positive weights, in element order, each weight read once.
  constexpr std::uint64_t kPiece = 256;
  const BlockKernel kernel = blockKernel();
  const KeyBound everything{kNeverKey, std::numeric_limits<double>::infinity()};
  Candidate found[kPiece];
  for (std::uint64_t first = 0; first < count; first += kPiece) {
    const std::uint64_t size = count - first < kPiece ? count - first : kPiece;
    std::fill_n(keys + first, size, kNeverKey);
    WeightTally tally;
    const std::uint64_t made =
        kernel(weights + first, size, firstIndex + first, seed, everything, found, tally);
    for (std::uint64_t c = 0; c < made; ++c) {
      keys[found[c].index - firstIndex] = found[c].key;
    }
  }
}

std::uint64_t scalarBlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                              std::uint64_t seed, const KeyBound& bound, Candidate* out,
                              WeightTally& tally) {
  std::uint64_t u[kBatch];
  double w[kBatch];
  std::uint32_t at[kBatch];  // the batch's survivors of the filter
  double exponential[kBatch];
  std::uint64_t kept = 0;
  std::uint64_t positive = 0;
  std::uint64_t notBad = 0;
  for (std::uint64_t first = 0; first < count; first += kBatch) {
    const std::uint64_t size = count - first < kBatch ? count - first : kBatch;
    const std::uint64_t index = firstIndex + first;
    for (std::uint64_t j = 0; j < size; ++j) {
      u[j] = steps::counterBits(index + j, seed);
    }
    // Each weight is read once: a caller's buffer that changes meanwhile gives some key of a
    // weight it held, never a key of one weight filtered as another.
    std::uint32_t survivors = 0;
    for (std::uint64_t j = 0; j < size; ++j) {
      const double wj = weights[first + j];
      // Plain IEEE comparisons: both are false for NaN, and -0.0 is neither below nor above 0.
      positive += wj > 0.0 ? 1 : 0;
      notBad += wj >= 0.0 ? 1 : 0;
      if (steps::mayPass(wj, u[j], bound.threshold)) {
        w[survivors] = wj;
        at[survivors++] = static_cast<std::uint32_t>(j);
      }
    }
    for (std::uint32_t s = 0; s < survivors; ++s) {
      exponential[s] = steps::exponentialOf(u[at[s]]);
    }
    for (std::uint32_t s = 0; s < survivors; ++s) {
      const std::uint64_t key = steps::keyOf(w[s], u[at[s]], exponential[s]);
      if (key <= bound.key) {
        out[kept++] = {key, index + at[s]};
      }
    }
  }
  tally.positive += positive;
  tally.bad += count - notBad;
  return kept;
}

}  // namespace lotpick::keys
