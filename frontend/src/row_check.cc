/*
 * Checks a finished row's length, then the range of its numbers, and words the first fault as a
 * host failure. Duplicates are not looked for.
 */
#include "row_check.h"

#include "failure_of.h"

#include <string>

namespace lotpick::frontend {

std::optional<Failure> checkRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                std::uint64_t n) {
  constexpr const char* kWhy = ": the weights may have changed during the call";
  if (indices.size() != k) {
    return hostFailure("the call gave " + std::to_string(indices.size()) +
                       " element numbers for a sample of " + std::to_string(k) + kWhy);
  }
  // One pass; the comparison as unsigned also catches a negative number.
  for (const std::int64_t index : indices) {
    // With n = 3, 2 passes and 3 fails; -1 becomes 2^64 - 1, which no row length reaches.
    if (static_cast<std::uint64_t>(index) >= n) {
      return hostFailure("the call gave the element number " + std::to_string(index) +
                         ", past the " + std::to_string(n) + " weights" + kWhy);
    }
  }
  return std::nullopt;
}

}  // namespace lotpick::frontend
