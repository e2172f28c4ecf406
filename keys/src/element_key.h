// The keys of a block of elements, as elementKey (<lotpick/keys.h>) defines them, filtered by a
// bound: the work of every sampling call, one block at a time.
#pragma once

#include "key_bound.h"

#include <lotpick/keys.h>

#include <cstdint>

namespace lotpick::keys {

// The most elements a kernel takes at once: the selection's blocks.
inline constexpr std::uint64_t kBlockElements = 4096;

// What a kernel counts of the weights it reads, so that the call needs no pass of its own to check
// them: those above zero (+inf included), and those that are negative or NaN (-0.0 is neither).
struct WeightTally {
  std::uint64_t positive = 0;
  std::uint64_t bad = 0;

  WeightTally& operator+=(const WeightTally& other) {
    positive += other.positive;
    bad += other.bad;
    return *this;
  }
};

// Writes to `out`, in element order, the candidates {key, firstIndex + j} of those of the `count`
// consecutive elements (the first numbered `firstIndex`) whose weight is positive and whose key is
// at most bound.key; returns how many, and adds the weights' counts to `tally`. `count` is at most
// kBlockElements. Negative and NaN weights are counted and give no candidate. An element that the
// bound's threshold passes over costs its generator block, a subtraction, a product and a
// comparison; the others a log and a division too. `out` has room for `count`.
using BlockKernel = std::uint64_t (*)(const double* weights, std::uint64_t count,
                                      std::uint64_t firstIndex, std::uint64_t seed,
                                      const KeyBound& bound, Candidate* out, WeightTally& tally);

// The plain C++ kernel: the reference for the others, and the one on any machine.
std::uint64_t scalarBlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                              std::uint64_t seed, const KeyBound& bound, Candidate* out,
                              WeightTally& tally);

}  // namespace lotpick::keys
