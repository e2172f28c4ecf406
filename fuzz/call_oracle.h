// What one call must end with, worked out from its inputs alone: the order in which the checks
// run and the draws' rules, never the module's code.
#pragma once

#include "fuzz/call_plan.h"
#include "fuzz/outcome_kind.h"

#include <vx/array_api.h>

#include <cstdint>
#include <span>
#include <vector>

namespace lotpick::reliability {

struct Expectation {
  std::vector<OutcomeKind> allowed;  // every outcome that the inputs allow; never empty
  bool rowInSlot = false;            // output slot 0 holds the 1-by-k row (maybe partly written)
  std::uint32_t n = 0;
  std::uint32_t k = 0;
  const double* weights = nullptr;  // w's values, when the call draws
  bool draws = false;               // the call draws (n >= 2, k >= 1): one variate per draw
};

// `inputs` are the arrays that the call gets; `liveId` the id of the one registered stream.
Expectation predict(const CallPlan& plan, std::span<const vxArray* const> inputs,
                    std::uint64_t liveId);

}  // namespace lotpick::reliability
