// The block kernels: the scalar reference, and vector versions of the same bits for the
// processors that have them, chosen at run time.
#pragma once

#include "element_key.h"

#include <cstdint>
#include <span>

namespace lotpick::keys {

// -log(U) for each u, as the key's step 3 makes it: out[j] for u[j].
using ExponentialKernel = void (*)(const std::uint64_t* u, std::uint64_t count, double* out);

struct NamedKernel {
  const char* name;
  BlockKernel keys;
  ExponentialKernel exponentials;  // the part of `keys` after the filter
  bool supported;                  // whether this processor (as it reports itself) runs it
};

// Every kernel the library holds, the scalar one first, the fastest last.
std::span<const NamedKernel> allKernels();

// The fastest of them that this processor runs, chosen once.
BlockKernel blockKernel();

void scalarExponentials(const std::uint64_t* u, std::uint64_t count, double* out);
std::uint64_t avx2BlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                            std::uint64_t seed, const KeyBound& bound, Candidate* out,
                            WeightTally& tally);
void avx2Exponentials(const std::uint64_t* u, std::uint64_t count, double* out);
std::uint64_t avx512BlockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
                              std::uint64_t seed, const KeyBound& bound, Candidate* out,
                              WeightTally& tally);
void avx512Exponentials(const std::uint64_t* u, std::uint64_t count, double* out);

}  // namespace lotpick::keys
