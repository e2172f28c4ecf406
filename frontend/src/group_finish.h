// The groups' rows from the whole's reports: the one finish of sampleGroups and finishGroups.
#pragma once

#include "group_size.h"

#include <lotpick/frontend.h>

#include <cstdint>

namespace lotpick::frontend {

// A negative weight in any group first (the lowest position's); then each group's count under
// `rule` in number order, the first refusal (with the names of `rules`) or the rows: each group's
// first `count` candidates, which are its smallest in order. The row is checked whole: positions
// below `rows`, none twice.
GroupResult finishWith(const GroupReportsView& all, std::uint64_t rows, const SizeRule& rule,
                       const GroupRequest& rules);

// The misuse or the InputKType refusal that ends a groups' call before it reads a row, or none;
// `rule` is the size's rule when there is none.
std::optional<Failure> checkGroupRequest(const GroupRequest& request, SizeRule& rule);

}  // namespace lotpick::frontend
