// The keys of a block of elements, as elementKey (<lotpick/keys.h>) defines them, filtered by a
// bound: the work of every sampling call, one block at a time.
#pragma once

#include "key_bound.h"

#include <lotpick/keys.h>

#include <cstdint>

namespace lotpick::keys {

// The most elements a kernel takes at once: the selection's blocks.
inline constexpr std::uint64_t kBlockElements = 4096;

// Writes to `out`, in element order, the candidates {key, firstIndex + j} of those of the `count`
// consecutive elements (the first numbered `firstIndex`) whose weight is positive and whose key is
// at most bound.key; returns how many. `count` is at most kBlockElements. Weights are not negative
// or NaN (the caller refused them). An element that the bound's threshold passes over costs its
// generator block, a subtraction, a product and a comparison; the others a log and a division too.
// `out` has room for `count`.
using BlockKernel = std::uint64_t (*)(const double* weights, std::uint64_t count,
                                      std::uint64_t firstIndex, std::uint64_t seed,
                                      const KeyBound& bound, Candidate* out);

// The plain C++ kernel: the reference for the others, and the one on any machine.
std::uint64_t scalarBlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                              std::uint64_t seed, const KeyBound& bound, Candidate* out);

}  // namespace lotpick::keys
