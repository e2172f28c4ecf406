// The line that names the values behind a refusal whose text names none: the first negative
// weight, or k against the count of weights or of positive weights.
#pragma once

#include <lotpick/frontend.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lotpick::frontend {

// What the detail line may name about the weights.
struct WeightFacts {
  std::uint64_t n = 0;
  std::optional<std::uint64_t> firstNegative;  // 0-based
  double firstNegativeValue = 0.0;
  std::uint64_t positives = 0;
  bool hasNaN = false;
};

// The weights' facts, as IEEE doubles compare: -0.0 is not negative, NaN neither negative nor
// positive. One scan that the compiler vectorises, and a second only where a weight is negative or
// NaN: it runs over every weight of a refused call, and of a Dask chunk whose keys are not made.
WeightFacts factsOf(std::span<const double> weights);

// The detail line of a refusal of this kind, or empty for a kind whose text says it all.
std::string detailOf(kinds::ErrorKind kind, const WeightFacts& facts, double k,
                     Numbering numbering);

}  // namespace lotpick::frontend
