#include "group_size.h"

#include "failure_of.h"

#include <algorithm>
#include <cmath>

namespace lotpick::frontend {

std::optional<Failure> checkSize(const GroupSize& size, SizeRule& rule) {
  rule = {};
  rule.rounding = size.rounding;
  rule.small = size.small;
  if (size.fraction) {
    // Both comparisons are false for NaN: a NaN fraction is refused with the negative ones.
    if (!(*size.fraction >= 0.0)) {
      return refusal(kinds::ErrorKind::InputKType);
    }
    rule.fraction = size.fraction;
    return std::nullopt;
  }
  try {
    rule.k = keys::sampleSizeOf(size.k, kEveryRow);
  } catch (const keys::Refusal& refused) {
    // Past every count of rows (+inf, or a whole k of 2^64 or more): k as a count is fine.
    if (refused.kind() != kinds::ErrorKind::KTooLarge) {
      return refusal(refused.kind());
    }
    rule.k = kEveryRow;
  }
  return std::nullopt;
}

std::uint64_t rowsOfFraction(double fraction, std::uint64_t rows, Rounding rounding) {
  if (rows == 0) {
    return 0;  // +inf * 0 would be NaN
  }
  // The product in doubles, as pandas' round(frac * len(group)) and dplyr's floor(prop * n) make
  // it; nearbyint rounds ties to even in the default rounding mode.
  const double product = fraction * static_cast<double>(rows);
  const double rounded =
      rounding == Rounding::HalfEven ? std::nearbyint(product) : std::floor(product);
  if (!(rounded < 0x1p64)) {
    return kEveryRow;
  }
  return static_cast<std::uint64_t>(rounded);
}

std::uint64_t sizeOf(const SizeRule& rule, std::uint64_t rows) {
  return rule.fraction ? rowsOfFraction(*rule.fraction, rows, rule.rounding) : rule.k;
}

GroupCount countOf(const SizeRule& rule, const WeightFacts& facts) {
  const std::uint64_t size = sizeOf(rule, facts.n);
  if (rule.small == SmallGroup::Refuse && size > facts.n) {
    return {0, kinds::ErrorKind::KTooLarge};
  }
  const std::uint64_t count =
      rule.small == SmallGroup::Refuse ? size : std::min(size, facts.positives);
  if (const std::optional<kinds::ErrorKind> refused = weightsRefusalOf(facts, count)) {
    return {0, refused};
  }
  return {count, std::nullopt};
}

}  // namespace lotpick::frontend
