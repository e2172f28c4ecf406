// The keys method's calls of one request.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>

namespace lotpick::frontend {

// One keys call under `seed`, by the module's rules: InputWType for weights that are no real
// vector, then k's InputKType and KTooLarge, the empty row for k = 0 and [0] for n = 1 without a
// weight read, then the keys method. Never throws.
Result runKeys(const Request& request, std::uint64_t seed, const InterruptFlag* interrupt);

}  // namespace lotpick::frontend
