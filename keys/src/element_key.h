// The keys of a block of elements, as elementKey (<lotpick/keys.h>) defines them.
#pragma once

#include <lotpick/keys.h>

#include <cstdint>

namespace lotpick::keys {

// The candidates of `count` consecutive elements, the first numbered `firstIndex`: out[j] is
// {key, firstIndex + j}, with kNeverKey for a weight that is not positive (0, -0.0; the caller has
// refused negative and NaN weights). Costs one Philox block, one log and one division per element.
void blockKeys(const double* weights, std::uint64_t count, std::uint64_t firstIndex,
               std::uint64_t seed, Candidate* out);

}  // namespace lotpick::keys
