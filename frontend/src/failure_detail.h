// The line that names the values behind a refusal whose text names none: the first negative
// weight, the first NaN and how to mend it, or k against the count of weights or of positive
// weights.
#pragma once

#include "weight_facts.h"

#include <lotpick/frontend.h>

#include <cstdint>
#include <string>

namespace lotpick::frontend {

// The detail line of a refusal of this kind, or empty for a kind whose text says it all.
// An element is named by `naming` when the front end gives one, else as `numbering` names it.
std::string detailOf(kinds::ErrorKind kind, const WeightFacts& facts, double k, Numbering numbering,
                     const Naming& naming = {});

// The refusal of this kind with its detail line.
Failure detailedRefusal(kinds::ErrorKind kind, const WeightFacts& facts, double k,
                        Numbering numbering, const Naming& naming = {});

}  // namespace lotpick::frontend
