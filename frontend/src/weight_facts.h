// What a call needs to know of its weights to refuse them, and the order in which it refuses.
#pragma once

#include <lotpick/error_kinds.h>

#include <cstdint>
#include <optional>
#include <span>

namespace lotpick::frontend {

// The weights' facts, as IEEE doubles compare: -0.0 is not negative, NaN neither negative nor
// positive. Element numbers are 0-based.
struct WeightFacts {
  std::uint64_t n = 0;
  std::optional<std::uint64_t> firstNegative;
  double firstNegativeValue = 0.0;
  std::uint64_t positives = 0;
  std::optional<std::uint64_t> firstNaN;
};

// One scan that the compiler vectorises, and a second only where a weight is negative or NaN: it
// runs over every weight of a refused call, and of a Dask chunk whose keys are not made.
WeightFacts factsOf(std::span<const double> weights);

// The refusal that a sample of `count` elements (a valid count, at most n) gets from weights of
// these facts, in the one order of both methods: a negative weight, then fewer positive weights
// than `count` (none are too few for 0), then a NaN; none when the weights may be drawn.
std::optional<kinds::ErrorKind> weightsRefusalOf(const WeightFacts& facts, std::uint64_t count);

}  // namespace lotpick::frontend
