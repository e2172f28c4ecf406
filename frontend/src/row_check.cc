#include "row_check.h"

#include "failure_of.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace lotpick::frontend {
namespace {

constexpr const char* kWhy = ": the weights may have changed during the call";

Failure repeated(std::int64_t index) {
  return hostFailure("the call gave the element number " + std::to_string(index) + " twice" + kWhy);
}

// The first number that `indices` holds twice, marked in a bit vector over n. Needs every
// number below n.
std::optional<std::int64_t> repeatedByBits(std::span<const std::int64_t> indices, std::uint64_t n) {
  std::vector<std::uint64_t> seen((n + 63) / 64, 0);
  for (const std::int64_t index : indices) {
    const auto at = static_cast<std::uint64_t>(index);
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if ((seen[at / 64] & bit) != 0) {
      return index;
    }
    seen[at / 64] |= bit;
  }
  return std::nullopt;
}

// A number that `indices` holds twice, found next to its copy in a sorted copy.
std::optional<std::int64_t> repeatedBySort(std::span<const std::int64_t> indices) {
  std::vector<std::int64_t> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) {
      return sorted[i];
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> checkRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                std::uint64_t n) {
  if (indices.size() != k) {
    return hostFailure("the call gave " + std::to_string(indices.size()) +
                       " element numbers for a sample of " + std::to_string(k) + kWhy);
  }
  // One pass; the comparison as unsigned also catches a negative number.
  for (const std::int64_t index : indices) {
    if (static_cast<std::uint64_t>(index) >= n) {
      return hostFailure("the call gave the element number " + std::to_string(index) +
                         ", past the " + std::to_string(n) + " weights" + kWhy);
    }
  }
  return std::nullopt;
}

std::optional<Failure> checkAssembledRow(std::span<const std::int64_t> indices, std::uint64_t k,
                                         std::uint64_t n) {
  if (std::optional<Failure> failure = checkRow(indices, k, n)) {
    return failure;
  }
  // Both ways hold at most k words: the bits over n while n / 64 is at most k, else a sorted
  // copy of the row.
  try {
    const std::optional<std::int64_t> twice =
        n / 64 <= k ? repeatedByBits(indices, n) : repeatedBySort(indices);
    if (twice) {
      return repeated(*twice);
    }
  } catch (...) {
    return failureOf(std::current_exception());
  }
  return std::nullopt;
}

}  // namespace lotpick::frontend
