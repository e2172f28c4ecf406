// Each element's key: a function of its weight, its 0-based number and the seed alone.
#pragma once

#include "keys/candidate.h"

#include <cstdint>

namespace lotpick::keys {

// The key of an element of positive weight w (+inf included; not NaN), number `index`, under
// `seed`. How it is made, bit for bit:
//  1. Philox2x64-10 keyed by the seed, counter (index, 0); x is the first output word and
//     u = x >> 12, 52 bits.
//  2. w = +inf: key = 2^52 - 1 - u, below every finite key; their order is the order of u, which
//     is uniformly random.
//  3. U = (2u + 1) * 2^-53 in (0, 1), exact; E = -log(U) by the pinned log, an Exp(1) variate
//     in [1.1e-16, 36.8].
//  4. w = 2^ew * mw with mw in [1, 2), exactly from its bits (subnormals normalised); r = E / mw,
//     one correctly rounded division, a normal double 2^er * mr in [5.5e-17, 36.8].
//  5. E / w = 2^(er - ew) * mr: the key is (er - ew + kExponentBias) * 2^52 + the 52 fraction
//     bits of mr. The biased exponent runs from 3 to 2159 over every finite weight, so the key
//     orders E / w exactly, with no underflow or overflow, from the smallest subnormal weight to
//     the largest finite one.
std::uint64_t elementKey(double w, std::uint64_t index, std::uint64_t seed);

// The candidates of `count` consecutive elements, the first numbered `firstIndex`: out[j] is
// {key, firstIndex + j}, with kNeverKey for a weight that is not positive (0, -0.0; the caller has
// refused negative and NaN weights). Costs one Philox block, one log and one division per element.
void blockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
               std::uint64_t seed, Candidate* out);

}  // namespace lotpick::keys
