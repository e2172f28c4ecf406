// The refusal of one group: its text naming the group, its detail line the row or the counts, as
// a call's detail line names them.
#pragma once

#include "weight_facts.h"

#include <lotpick/frontend.h>

#include <cstdint>

namespace lotpick::frontend {

// Group g's facts in the whole's reports: its rows as the weights, positions as element numbers.
WeightFacts factsOfGroup(const GroupReportsView& all, std::uint64_t g);

// The refusal `kind` of group g of these facts, whose size was `size` (the count its k or fraction
// gave), with the names of `rules`.
Failure groupRefusal(kinds::ErrorKind kind, const WeightFacts& facts, std::uint64_t g,
                     std::uint64_t size, const GroupRequest& rules);

}  // namespace lotpick::frontend
